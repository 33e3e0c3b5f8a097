// The comparisons of two Ints.
#include <cstdint>
#include <functional>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

// Each comparison reads two Ints from slots 0 and 1 and yields a Bool. The int32_t functors
// compare signed, so -1 < 0 is true.
Result<Type> run(const nodes::IntEquals&, NodeRun& r) {
  return binary_run<kInt, kBool, std::equal_to<int32_t>{}>(r);
}
Result<Type> run(const nodes::IntGreaterThan&, NodeRun& r) {
  return binary_run<kInt, kBool, std::greater<int32_t>{}>(r);
}
Result<Type> run(const nodes::IntGreaterThanOrEqual&, NodeRun& r) {
  return binary_run<kInt, kBool, std::greater_equal<int32_t>{}>(r);
}
// The comparison reads slot 0 against slot 1: with 2 and 5 it gives true.
Result<Type> run(const nodes::IntLessThan&, NodeRun& r) {
  return binary_run<kInt, kBool, std::less<int32_t>{}>(r);
}
Result<Type> run(const nodes::IntLessThanOrEqual&, NodeRun& r) {
  return binary_run<kInt, kBool, std::less_equal<int32_t>{}>(r);
}

}  // namespace zanbrel::node_runs
