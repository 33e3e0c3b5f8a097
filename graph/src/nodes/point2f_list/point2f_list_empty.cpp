// Point2fListEmpty: the empty Point2fList.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/empty_list_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Point2fListEmpty&, NodeRun&) {
  return empty_list_run<TypeKind::Point2fList>();
}

}  // namespace zanbrel::node_runs
