// The render-style nodes: a brush, a fill or both in the normal mode, and the eraser form of a
// style. Each run takes a fresh style id.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/painter_values.hpp"

namespace zanbrel::node_runs {

using namespace painter_values;

Result<Type> run(const nodes::RenderStyleBrushOnly&, NodeRun& r) {
  return style_value(RenderStyle(ZB_TRY(brush_input(r, 0)), std::nullopt));
}

Result<Type> run(const nodes::RenderStyleFillOnly&, NodeRun& r) {
  return style_value(RenderStyle(std::nullopt, ZB_TRY(fill_input(r, 0))));
}

Result<Type> run(const nodes::RenderStyleBrushAndFill&, NodeRun& r) {
  Brush brush = ZB_TRY(brush_input(r, 0));
  return style_value(RenderStyle(std::move(brush), ZB_TRY(fill_input(r, 1))));
}

Result<Type> run(const nodes::RenderStyleSetEraser&, NodeRun& r) {
  return style_value(ZB_TRY(style_input(r, 0)).with_mode(RenderStyleMode::Eraser));
}

}  // namespace zanbrel::node_runs
