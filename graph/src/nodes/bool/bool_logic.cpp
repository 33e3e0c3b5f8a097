// The boolean connectives And, Or, Xor and Not.
#include <functional>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/run_kinds.hpp"
#include "graph/src/nodes/scalar_run.hpp"

namespace zanbrel::node_runs {

// Each connective passes a standard function object to the shared Bool runner. Xor uses
// not_equal_to on bools, so true and false give true while true and true give false.
Result<Type> run(const nodes::And&, NodeRun& r) {
  return binary_run<kBool, kBool, std::logical_and<bool>{}>(r);
}
Result<Type> run(const nodes::Or&, NodeRun& r) {
  return binary_run<kBool, kBool, std::logical_or<bool>{}>(r);
}
Result<Type> run(const nodes::Xor&, NodeRun& r) {
  return binary_run<kBool, kBool, std::not_equal_to<bool>{}>(r);
}
Result<Type> run(const nodes::Not&, NodeRun& r) {
  return unary_run<kBool, kBool, std::logical_not<bool>{}>(r);
}

}  // namespace zanbrel::node_runs
