// Measure node kinds: their computations, and the runs that unpack inputs and wrap results.
#include "graph/src/nodes/measure_nodes.hpp"

#include <cmath>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::measure {

namespace {

float hypotenuse(float dx, float dy) {
  const float dxx = dx * dx;
  const float dyy = dy * dy;
  return std::sqrt(dxx + dyy);
}

}  // namespace

float distance(const Point2f& lhs, const Point2f& rhs) {
  const Vector2f d = lhs - rhs;
  return hypotenuse(d.x, d.y);
}

float distance(const Point2i& lhs, const Point2i& rhs) {
  const Vector2i d = lhs - rhs;
  return hypotenuse(static_cast<float>(d.x), static_cast<float>(d.y));
}

Result<float> curve_value(const CurveType& curve, float input) {
  const MonotonicCurve* monotonic = ZB_TRY(curve.as_monotonic());
  return monotonic->evaluate(input);
}

}  // namespace zanbrel::measure

namespace zanbrel {

namespace {

Result<Type> run(const nodes::Point2fDistance&, NodeRun& r) {
  const Point2f lhs = ZB_TRY(r.input<TypeKind::Point2f>(0));
  const Point2f rhs = ZB_TRY(r.input<TypeKind::Point2f>(1));
  return Type::make<TypeKind::Float>(measure::distance(lhs, rhs));
}

Result<Type> run(const nodes::Point2iDistance&, NodeRun& r) {
  const Point2i lhs = ZB_TRY(r.input<TypeKind::Point2i>(0));
  const Point2i rhs = ZB_TRY(r.input<TypeKind::Point2i>(1));
  return Type::make<TypeKind::Float>(measure::distance(lhs, rhs));
}

// Both inputs are checked before the curve kind: a path segment with a wrong `input` reports
// the input.
Result<Type> run(const nodes::CurveEvaluate&, NodeRun& r) {
  const CurveType curve = ZB_TRY(r.input<TypeKind::Curve>(0));
  const float input = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(ZB_TRY(measure::curve_value(curve, input)));
}

Result<Type> run(const nodes::OkLabHistLightnessQuantile&, NodeRun& r) {
  const OkLabHist hist = ZB_TRY(r.input<TypeKind::OkLabHist>(0));
  const float quantile = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(hist.lightness_quantile(quantile));
}

// Movie recipes carry no duration in this build: the input is still checked, so a wrong value
// reports its type first, and a sequence fails plainly instead of yielding a made-up number.
Result<Type> run(const nodes::SequenceDuration&, NodeRun& r) {
  ZB_TRY_VOID(r.input<TypeKind::Sequence>(0));
  return internal_error("Node kind SequenceDuration is not built yet");
}

}  // namespace

void register_measure_node_runs() {
  register_node_run<nodes::Point2fDistance, run>();
  register_node_run<nodes::Point2iDistance, run>();
  register_node_run<nodes::CurveEvaluate, run>();
  register_node_run<nodes::OkLabHistLightnessQuantile, run>();
  register_node_run<nodes::SequenceDuration, run>();
}

}  // namespace zanbrel
