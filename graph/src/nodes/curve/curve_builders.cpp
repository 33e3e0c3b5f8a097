// The tone-curve constructors: parameters stored unchanged in input order; what odd values
// mean (a gamma of 0, a pivot outside 0..1) is the curve's own evaluation's business.
#include "curve/src/analytic_curves.hpp"
#include "curve/src/curve_type.hpp"
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/run_kinds.hpp"

namespace zanbrel::node_runs {

namespace {

Type curve_value(CurveType curve) { return Type::make<TypeKind::Curve>(std::move(curve)); }

}  // namespace

Result<Type> run(const nodes::CurveIdentity&, NodeRun&) {
  return curve_value(CurveType::identity());
}

Result<Type> run(const nodes::CurveGamma&, NodeRun& r) {
  return curve_value(Gamma(ZB_TRY(r.input<kFloat>(0))));
}

Result<Type> run(const nodes::CurvePivotedSigmoid&, NodeRun& r) {
  const float pivot = ZB_TRY(r.input<kFloat>(0));
  const float slope = ZB_TRY(r.input<kFloat>(1));
  return curve_value(PivotedSigmoid(pivot, slope));
}

Result<Type> run(const nodes::CurveSCurve&, NodeRun& r) {
  const float pivot = ZB_TRY(r.input<kFloat>(0));
  const float slope = ZB_TRY(r.input<kFloat>(1));
  const float toe = ZB_TRY(r.input<kFloat>(2));
  const float shoulder = ZB_TRY(r.input<kFloat>(3));
  return curve_value(SCurve(pivot, slope, toe, shoulder));
}

}  // namespace zanbrel::node_runs
