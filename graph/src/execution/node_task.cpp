#include "graph/src/execution/node_task.hpp"

#include <memory>

#include "graph/src/nodes/node_run.hpp"
#include "kit/src/runtime/spawn.hpp"

namespace zanbrel::execution {

namespace {

Task<void> node_task(std::shared_ptr<const Context> context, Graph graph, Handle handle,
                     std::vector<Type> inputs, u128 cache_key, uint32_t node,
                     MessageSender sender) {
  Result<Type> outcome = co_await run_graph_node(*context, graph, handle, std::move(inputs));
  if (outcome && graph.node().cache_mode() == CacheMode::Cached) {
    // A failed store only costs a later recomputation.
    (void)context->result_cache().insert(cache_key, std::make_shared<Type>(*outcome),
                                         CacheLifetime::Medium);
  }
  // Each sender has room for one message; Closed means the execution has ended.
  (void)sender.try_send(NodeMessage{node, std::move(outcome)});
}

}  // namespace

Task<Result<Type>> run_graph_node(const Context& context, const Graph& graph, const Handle& handle,
                                  std::vector<Type> inputs) {
  const u128 id = graph.id();
  const GraphNode& node = graph.node();
  ZB_CO_TRY_VOID(handle.update_status_state(id, NodeState::Running));
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].kind() == TypeKind::Null)
      co_return fail(errors::NullInputFound{id, node.info().id, i});
  }
  NodeRun run{context, handle, id, std::move(inputs)};
  Result<Type> outcome = internal_error("node run produced no outcome");
  if (SyncNodeRunFn sync = sync_node_run(node.kind())) {
    outcome = sync(node, run);
  } else {
    outcome = co_await run_node_kind(node, run);
  }
  if (outcome) ZB_CO_TRY_VOID(handle.update_status_state(id, NodeState::Done));
  co_return outcome;
}

Result<void> run_node(const std::shared_ptr<const Context>& context, const Graph& graph,
                      u128 cache_key, uint32_t node, std::vector<Type> inputs, const Handle& handle,
                      MessageSender sender) {
  return spawn_detached(context->thread_pool(), node_task(context, graph, handle, std::move(inputs),
                                                          cache_key, node, std::move(sender)));
}

}  // namespace zanbrel::execution
