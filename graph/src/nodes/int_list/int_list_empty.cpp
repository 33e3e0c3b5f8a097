// IntListEmpty: the empty IntList.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/empty_list_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::IntListEmpty&, NodeRun&) {
  return empty_list_run<TypeKind::IntList>();
}

}  // namespace zanbrel::node_runs
