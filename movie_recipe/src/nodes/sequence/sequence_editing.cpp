// The sequence editing kinds: each wraps its input recipe (or a composition) in one more time
// operation and draws a fresh identity. Amounts and durations pass unchecked; only the speed
// factor is refused when not above 0.
#include "image_recipe/src/nodes/composition_values.hpp"
#include "movie_recipe/src/generated/node_runs.hpp"
#include "movie_recipe/src/nodes/sequence_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::SequenceReverse&, NodeRun& r) {
  const auto sequence = ZB_TRY(sequence_input(r, 0));
  return sequence_value(MovieRecipe::reverse(*sequence));
}

Result<Type> run(const nodes::SequenceTrimFront&, NodeRun& r) {
  const auto sequence = ZB_TRY(sequence_input(r, 0));
  const float amount = ZB_TRY(r.input<TypeKind::Float>(1));
  return sequence_value(MovieRecipe::trim_front(*sequence, amount));
}

Result<Type> run(const nodes::SequenceTrimBack&, NodeRun& r) {
  const auto sequence = ZB_TRY(sequence_input(r, 0));
  const float amount = ZB_TRY(r.input<TypeKind::Float>(1));
  return sequence_value(MovieRecipe::trim_back(*sequence, amount));
}

Result<Type> run(const nodes::SequenceConcatenate&, NodeRun& r) {
  const auto first = ZB_TRY(sequence_input(r, 0));
  const auto second = ZB_TRY(sequence_input(r, 1));
  return sequence_value(MovieRecipe::concatenate(*first, *second));
}

Result<Type> run(const nodes::SequenceAdjustSpeed&, NodeRun& r) {
  const auto sequence = ZB_TRY(sequence_input(r, 0));
  const float factor = ZB_TRY(r.input<TypeKind::Float>(1));
  return sequence_value(ZB_TRY(MovieRecipe::adjust_speed(*sequence, factor)));
}

Result<Type> run(const nodes::SequenceFromCompositionAndDuration&, NodeRun& r) {
  const auto composition = ZB_TRY(composition_input(r, 0));
  const float duration = ZB_TRY(r.input<TypeKind::Float>(1));
  return sequence_value(MovieRecipe::still(*composition, duration));
}

}  // namespace zanbrel::node_runs
