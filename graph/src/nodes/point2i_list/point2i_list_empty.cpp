// Point2iListEmpty: the empty Point2iList.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/empty_list_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2iListEmpty&, NodeRun&) {
  return empty_list_run<TypeKind::Point2iList>();
}

}  // namespace zanbrel::node_runs
