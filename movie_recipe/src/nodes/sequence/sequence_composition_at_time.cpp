// SequenceCompositionAtTime: the frame's composition; a time with no frame is an error here,
// carrying the time as given.
#include "image_recipe/src/nodes/composition_values.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

Task<Result<Type>> run(const nodes::SequenceCompositionAtTime&, NodeRun& r) {
  auto sequence = sequence_input(r, 0);
  const auto recipe = ZB_CO_TRY(std::move(sequence));
  auto time_input = r.input<TypeKind::Float>(1);
  const float time = ZB_CO_TRY(std::move(time_input));
  auto evaluating = recipe->image_recipe(time, r.context);
  FrameResult frame = co_await std::move(evaluating);
  if (!frame) co_return std::unexpected(std::move(frame).error());
  if (!*frame) co_return fail(errors::MovieRecipeTimeOutOfRange{time});
  co_return composition_value(std::move(**frame));
}

}  // namespace zanbrel::node_runs
