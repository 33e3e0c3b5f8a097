// Point2iDistance: the Euclidean distance between two points, in single precision.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/measure_math.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2iDistance&, NodeRun& r) {
  const Point2i lhs = ZB_TRY(r.input<TypeKind::Point2i>(0));
  const Point2i rhs = ZB_TRY(r.input<TypeKind::Point2i>(1));
  return Type::make<TypeKind::Float>(measure::distance(lhs, rhs));
}

}  // namespace zanbrel::node_runs
