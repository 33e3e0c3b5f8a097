// The Float arithmetic kinds. Every run is a pure function of its inputs and finishes without
// suspending; the rounding rules are number_math's.
#include <cmath>
#include <functional>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/number_math.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

namespace {

// The C library's single-precision power, whose results the node passes on unchanged.
float c_pow(float base, float exponent) { return ::powf(base, exponent); }
// The correctly rounded IEEE square root: -0 stays -0, other negatives give NaN.
float square_root(float number) { return std::sqrt(number); }
float squared(float number) { return number * number; }

}  // namespace

Result<Type> run(const nodes::FloatAdd&, NodeRun& r) {
  return binary_run<kFloat, kFloat, std::plus<float>{}>(r);
}
Result<Type> run(const nodes::FloatSubtract&, NodeRun& r) {
  return binary_run<kFloat, kFloat, std::minus<float>{}>(r);
}
Result<Type> run(const nodes::FloatMultiply&, NodeRun& r) {
  return binary_run<kFloat, kFloat, std::multiplies<float>{}>(r);
}
Result<Type> run(const nodes::FloatDivide&, NodeRun& r) {
  return binary_run<kFloat, kFloat, &number_math::divide>(r);
}
Result<Type> run(const nodes::FloatPow&, NodeRun& r) {
  return binary_run<kFloat, kFloat, &c_pow>(r);
}
Result<Type> run(const nodes::FloatMin&, NodeRun& r) {
  return binary_run<kFloat, kFloat, &number_math::min>(r);
}
Result<Type> run(const nodes::FloatMax&, NodeRun& r) {
  return binary_run<kFloat, kFloat, &number_math::max>(r);
}

Result<Type> run(const nodes::FloatLerp&, NodeRun& r) {
  const float x = ZB_TRY(r.input<kFloat>(0));
  const float from = ZB_TRY(r.input<kFloat>(1));
  const float to = ZB_TRY(r.input<kFloat>(2));
  return Type::make<kFloat>(number_math::lerp(x, from, to));
}

Result<Type> run(const nodes::FloatSquareRoot&, NodeRun& r) {
  return unary_run<kFloat, kFloat, &square_root>(r);
}
Result<Type> run(const nodes::FloatSquared&, NodeRun& r) {
  return unary_run<kFloat, kFloat, &squared>(r);
}
Result<Type> run(const nodes::Abs&, NodeRun& r) {
  return unary_run<kFloat, kFloat, &number_math::abs>(r);
}

}  // namespace zanbrel::node_runs
