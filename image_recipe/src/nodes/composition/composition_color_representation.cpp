// CompositionColorRepresentation: the representation the composition's pixels would have if it
// were rendered now, read from the recipe's root without rendering.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/color_values.hpp"
#include "image_recipe/src/nodes/composition_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::CompositionColorRepresentation&, NodeRun& r) {
  const auto recipe = ZB_TRY(composition_input(r, 0));
  return color_representation_value(ZB_TRY(recipe->color_representation()));
}

}  // namespace zanbrel::node_runs
