// FloatListEmpty: the empty FloatList.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/empty_list_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::FloatListEmpty&, NodeRun&) {
  return empty_list_run<TypeKind::FloatList>();
}

}  // namespace zanbrel::node_runs
