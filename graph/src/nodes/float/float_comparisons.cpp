// The comparisons of two Floats. They are the IEEE ordered predicates: any NaN operand
// makes all of them false, and +0 equals -0.
#include <cstdint>
#include <functional>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::FloatEquals&, NodeRun& r) {
  return binary_run<kFloat, kBool, std::equal_to<float>{}>(r);
}
Result<Type> run(const nodes::FloatGreaterThan&, NodeRun& r) {
  return binary_run<kFloat, kBool, std::greater<float>{}>(r);
}
Result<Type> run(const nodes::FloatGreaterThanOrEqual&, NodeRun& r) {
  return binary_run<kFloat, kBool, std::greater_equal<float>{}>(r);
}
Result<Type> run(const nodes::FloatLessThan&, NodeRun& r) {
  return binary_run<kFloat, kBool, std::less<float>{}>(r);
}
Result<Type> run(const nodes::FloatLessThanOrEqual&, NodeRun& r) {
  return binary_run<kFloat, kBool, std::less_equal<float>{}>(r);
}

}  // namespace zanbrel::node_runs
