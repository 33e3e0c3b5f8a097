// SequenceDuration: the recipe's length in seconds, unchanged (NaN and negative included).
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::SequenceDuration&, NodeRun& r) {
  const auto sequence = ZB_TRY(sequence_input(r, 0));
  return Type::make<TypeKind::Float>(sequence->duration());
}

}  // namespace zanbrel::node_runs
