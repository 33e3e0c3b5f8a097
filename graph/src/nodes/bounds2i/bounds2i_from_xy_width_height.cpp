// Bounds2iFromXYWidthHeight: the box from a corner and a size, ordered per axis after wrapping.
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Bounds2iFromXYWidthHeight&, NodeRun& r) {
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  const int32_t width = ZB_TRY(r.input<TypeKind::Int>(2));
  const int32_t height = ZB_TRY(r.input<TypeKind::Int>(3));
  return Type::make<TypeKind::Bounds2i>(
      Bounds2iWrapped(geometry::bounds_from_x_y_width_height(x, y, width, height)));
}

}  // namespace zanbrel::node_runs
