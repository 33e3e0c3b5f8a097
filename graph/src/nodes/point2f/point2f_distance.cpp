// Point2fDistance: the Euclidean distance between two points, in single precision.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/measure_math.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2fDistance&, NodeRun& r) {
  const Point2f lhs = ZB_TRY(r.input<TypeKind::Point2f>(0));
  const Point2f rhs = ZB_TRY(r.input<TypeKind::Point2f>(1));
  return Type::make<TypeKind::Float>(measure::distance(lhs, rhs));
}

}  // namespace zanbrel::node_runs
