// Runs of the Float and Int arithmetic kinds, the conversions between them and IntRange.
// Every run is a pure function of its inputs and finishes without suspending.
#include <cmath>
#include <functional>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "graph/src/nodes/number_math.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel {

namespace {

constexpr TypeKind kFloat = TypeKind::Float;
constexpr TypeKind kInt = TypeKind::Int;

// The C library's single-precision functions, whose results the nodes pass on unchanged.
float c_pow(float base, float exponent) { return ::powf(base, exponent); }
float c_sin(float angle) { return ::sinf(angle); }
float c_cos(float angle) { return ::cosf(angle); }
// The correctly rounded IEEE square root: -0 stays -0, other negatives give NaN.
float square_root(float number) { return std::sqrt(number); }
float squared(float number) { return number * number; }
float int_to_float(int32_t number) { return static_cast<float>(number); }
// Signed comparisons that give the first operand on ties, as the Int kinds specify.
int32_t int_min(int32_t a, int32_t b) { return b < a ? b : a; }
int32_t int_max(int32_t a, int32_t b) { return b > a ? b : a; }

Result<Type> run(const nodes::FloatLerp&, NodeRun& r) {
  const float x = ZB_TRY(r.input<kFloat>(0));
  const float from = ZB_TRY(r.input<kFloat>(1));
  const float to = ZB_TRY(r.input<kFloat>(2));
  return Type::make<kFloat>(number_math::lerp(x, from, to));
}

template <class Node, TypeKind In, TypeKind Out, auto Op>
void register_unary() {
  register_node_run<Node, unary_run<Node, In, Out, Op>>();
}
template <class Node, TypeKind In, TypeKind Out, auto Op>
void register_binary() {
  register_node_run<Node, binary_run<Node, In, Out, Op>>();
}

}  // namespace

void register_number_node_runs() {
  register_binary<nodes::FloatAdd, kFloat, kFloat, std::plus<float>{}>();
  register_binary<nodes::FloatSubtract, kFloat, kFloat, std::minus<float>{}>();
  register_binary<nodes::FloatMultiply, kFloat, kFloat, std::multiplies<float>{}>();
  register_binary<nodes::FloatDivide, kFloat, kFloat, &number_math::divide>();
  register_binary<nodes::FloatPow, kFloat, kFloat, &c_pow>();
  register_binary<nodes::FloatMin, kFloat, kFloat, &number_math::min>();
  register_binary<nodes::FloatMax, kFloat, kFloat, &number_math::max>();
  register_node_run<nodes::FloatLerp, run>();
  register_unary<nodes::FloatSin, kFloat, kFloat, &c_sin>();
  register_unary<nodes::FloatCos, kFloat, kFloat, &c_cos>();
  register_unary<nodes::FloatSquareRoot, kFloat, kFloat, &square_root>();
  register_unary<nodes::FloatSquared, kFloat, kFloat, &squared>();
  register_unary<nodes::Abs, kFloat, kFloat, &number_math::abs>();
  register_unary<nodes::IntToFloat, kInt, kFloat, &int_to_float>();
  register_binary<nodes::IntAdd, kInt, kInt, &number_math::wrapping_add>();
  register_binary<nodes::IntSubtract, kInt, kInt, &number_math::wrapping_subtract>();
  register_binary<nodes::IntMultiply, kInt, kInt, &number_math::wrapping_multiply>();
  register_unary<nodes::IntAbs, kInt, kInt, &number_math::wrapping_abs>();
  register_binary<nodes::IntMin, kInt, kInt, &int_min>();
  register_binary<nodes::IntMax, kInt, kInt, &int_max>();
  register_unary<nodes::FloatRoundToInt, kFloat, kInt, &number_math::round_to_int>();
  register_binary<nodes::IntRange, kInt, TypeKind::IntList, &number_math::int_range>();
}

}  // namespace zanbrel
