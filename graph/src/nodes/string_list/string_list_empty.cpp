// StringListEmpty: the empty StringList.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/empty_list_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::StringListEmpty&, NodeRun&) {
  return empty_list_run<TypeKind::StringList>();
}

}  // namespace zanbrel::node_runs
