// SequenceFromURL: a video sequence over the player for its source string. The player, and with
// it the probed duration, is shared by every opening of the same string in the context while
// its cache entry lives; a missing or unreadable video fails here, not at the first frame.
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::SequenceFromURL&, NodeRun& r) {
  auto url = r.input<TypeKind::String>(0);
  std::string source = ZB_CO_TRY(std::move(url));
  auto opening = MovieRecipe::root(std::move(source), r.context);
  Result<MovieRecipe> recipe = co_await std::move(opening);
  if (!recipe) co_return std::unexpected(std::move(recipe).error());
  co_return sequence_value(std::move(*recipe));
}

}  // namespace zanbrel::node_runs
