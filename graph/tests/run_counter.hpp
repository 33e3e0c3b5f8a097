// Counts how often a node kind's run is called while a graph is executed, by installing a
// counting run in front of the registered one for as long as the count takes.
#pragma once

#include <atomic>
#include <functional>

#include "graph/src/graph.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::test {

namespace run_counter_detail {
inline std::atomic<int> runs{0};
inline SyncNodeRunFn registered = nullptr;
inline Result<Type> counting_run(const GraphNode& node, NodeRun& r) {
  ++runs;
  return registered(node, r);
}
}  // namespace run_counter_detail

// Executes a graph from `make` twice, each time built afresh (same shape, so same cache keys),
// and answers how often the root kind's run was called; -1 when an execution fails or the kind
// has no synchronous run. Not for concurrent use.
inline int root_runs_in_two_executions(const std::function<Graph()>& make,
                                       const std::function<Result<Type>(const Graph&)>& execute) {
  namespace d = run_counter_detail;
  const NodeKind kind = make().kind();
  d::registered = sync_node_run(kind);
  if (d::registered == nullptr) return -1;
  ScopedNodeRun counting(kind, &d::counting_run);
  d::runs = 0;
  for (int execution = 0; execution < 2; ++execution) {
    if (!execute(make())) return -1;
  }
  return d::runs.load();
}

}  // namespace zanbrel::test
