// The painter nodes: an empty painter, and one node per added shape drawn with a render style
// at each transform of an instance list. Nothing is rendered here.
#include "image_recipe/src/generated/node_runs.hpp"
#include "image_recipe/src/nodes/painter_values.hpp"

namespace zanbrel::node_runs {

using namespace painter_values;

namespace {

// Ellipses and rectangles: painter, centre, dimensions, rotation, style, instances.
template <class Shape>
Result<Type> add_box(const NodeRun& r) {
  const Painter painter = ZB_TRY(painter_input(r, 0));
  Shape shape;
  shape.center = PathPoint::at(ZB_TRY(r.input<TypeKind::Point2f>(1)));
  shape.dimensions = ZB_TRY(r.input<TypeKind::Vector2f>(2));
  shape.rotation = ZB_TRY(r.input<TypeKind::Float>(3));
  RenderStyle style = ZB_TRY(style_input(r, 4));
  const std::vector<Transform2> instances = ZB_TRY(instances_input(r, 5));
  return painter_value(
      ZB_TRY(painter.add_illustration(Illustration{shape}, std::move(style), instances)));
}

}  // namespace

Result<Type> run(const nodes::PainterNew&, NodeRun&) { return painter_value(Painter()); }

Result<Type> run(const nodes::PainterAddEllipseWithRenderStyle&, NodeRun& r) {
  return add_box<Ellipse>(r);
}

Result<Type> run(const nodes::PainterAddRectangleWithRenderStyle&, NodeRun& r) {
  return add_box<Rectangle>(r);
}

Result<Type> run(const nodes::PainterAddPathWithRenderStyle&, NodeRun& r) {
  const Painter painter = ZB_TRY(painter_input(r, 0));
  const Identified<Path> path = ZB_TRY(r.input<TypeKind::Path>(1));
  if (!path.object) return internal_error("a path value holds no path");
  RenderStyle style = ZB_TRY(style_input(r, 2));
  const std::vector<Transform2> instances = ZB_TRY(instances_input(r, 3));
  return painter_value(
      ZB_TRY(painter.add_illustration(Illustration{*path.object}, std::move(style), instances)));
}

}  // namespace zanbrel::node_runs
