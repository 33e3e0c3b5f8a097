// CurveEvaluate: the value of a monotonic curve at one input.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/measure_math.hpp"

namespace zanbrel::node_runs {

// Both inputs are checked before the curve kind: a path segment with a wrong `input` reports
// the input.
Result<Type> run(const nodes::CurveEvaluate&, NodeRun& r) {
  const CurveType curve = ZB_TRY(r.input<TypeKind::Curve>(0));
  const float input = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(ZB_TRY(measure::curve_value(curve, input)));
}

}  // namespace zanbrel::node_runs
