// The fill nodes: a solid fill from a colour, and fills from caller WGSL.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/painter_values.hpp"

namespace zanbrel::node_runs {

using namespace painter_values;

Result<Type> run(const nodes::FillSolid&, NodeRun& r) {
  return fill_value(ZB_TRY(Fill::solid(ZB_TRY(color_input(r, 0)))));
}

Result<Type> run(const nodes::FillCustom&, NodeRun& r) {
  return fill_value(Fill(ZB_TRY(custom_function(r, []() -> Result<void> { return {}; }))));
}

}  // namespace zanbrel::node_runs
