// The brush nodes: solid and dashed brushes from colours, and brushes from caller WGSL whose
// Dictionary inputs are converted into the painter's input representation. The WGSL is compiled
// only when a painter using the brush renders.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/painter_values.hpp"

namespace zanbrel::node_runs {

using namespace painter_values;

Result<Type> run(const nodes::BrushSolid&, NodeRun& r) {
  const ProfiledColor color = ZB_TRY(color_input(r, 0));
  const float radius = ZB_TRY(r.input<TypeKind::Float>(1));
  return brush_value(ZB_TRY(Brush::solid(color, radius)));
}

Result<Type> run(const nodes::BrushDashed&, NodeRun& r) {
  const ProfiledColor color_1 = ZB_TRY(color_input(r, 0));
  const float length_1 = ZB_TRY(r.input<TypeKind::Float>(1));
  const ProfiledColor color_2 = ZB_TRY(color_input(r, 2));
  const float length_2 = ZB_TRY(r.input<TypeKind::Float>(3));
  const float radius = ZB_TRY(r.input<TypeKind::Float>(4));
  return brush_value(ZB_TRY(Brush::dashed(color_1, length_1, color_2, length_2, radius)));
}

Result<Type> run(const nodes::BrushCustom&, NodeRun& r) {
  float radius = 0.0f;
  PaintFunction function = ZB_TRY(custom_function(r, [&]() -> Result<void> {
    radius = ZB_TRY(r.input<TypeKind::Float>(3));
    return {};
  }));
  return brush_value(Brush(std::move(function), radius));
}

}  // namespace zanbrel::node_runs
