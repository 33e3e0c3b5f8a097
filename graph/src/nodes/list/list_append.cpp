// ListAppend: a new list with one more item; the input list is unchanged.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/list_operations.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::ListAppend&, NodeRun& r) {
  return list_append(r.inputs[0], r.inputs[1]);
}

}  // namespace zanbrel::node_runs
