// Bounds2f from and to its components: corners and extents are read as stored (no reordering
// of corners), and the box from x, y, width and height is ordered per axis.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Bounds2fMinX&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.min.x);
}

Result<Type> run(const nodes::Bounds2fMinY&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.min.y);
}

// Max minus min as stored: unordered corners give a negative extent.
Result<Type> run(const nodes::Bounds2fWidth&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.width());
}

Result<Type> run(const nodes::Bounds2fHeight&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.height());
}

Result<Type> run(const nodes::Bounds2fFromXYWidthHeight&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  const float width = ZB_TRY(r.input<TypeKind::Float>(2));
  const float height = ZB_TRY(r.input<TypeKind::Float>(3));
  return Type::make<TypeKind::Bounds2f>(
      geometry::bounds_from_x_y_width_height(x, y, width, height));
}

}  // namespace zanbrel::node_runs
