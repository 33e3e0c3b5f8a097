// The Int arithmetic kinds: sums, differences, products and absolute values wrap.
#include <cstdint>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/number_math.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

namespace {

// Signed comparisons that give the first operand on ties, as the Int kinds specify.
int32_t int_min(int32_t a, int32_t b) { return b < a ? b : a; }
int32_t int_max(int32_t a, int32_t b) { return b > a ? b : a; }

}  // namespace

Result<Type> run(const nodes::IntAdd&, NodeRun& r) {
  return binary_run<kInt, kInt, &number_math::wrapping_add>(r);
}
Result<Type> run(const nodes::IntSubtract&, NodeRun& r) {
  return binary_run<kInt, kInt, &number_math::wrapping_subtract>(r);
}
Result<Type> run(const nodes::IntMultiply&, NodeRun& r) {
  return binary_run<kInt, kInt, &number_math::wrapping_multiply>(r);
}
Result<Type> run(const nodes::IntAbs&, NodeRun& r) {
  return unary_run<kInt, kInt, &number_math::wrapping_abs>(r);
}
Result<Type> run(const nodes::IntMin&, NodeRun& r) { return binary_run<kInt, kInt, &int_min>(r); }
Result<Type> run(const nodes::IntMax&, NodeRun& r) { return binary_run<kInt, kInt, &int_max>(r); }

}  // namespace zanbrel::node_runs
