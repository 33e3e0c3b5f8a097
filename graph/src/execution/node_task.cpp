/*
 * Runs one node of an execution: both entry points first refuse a Null input, then move the inputs
 * into a NodeRun with the context, handle and graph id and pass it to the kind's run, called
 * directly on the synchronous path and awaited through run_node_kind otherwise.
 */
#include "graph/src/execution/node_task.hpp"

#include <utility>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel::execution {

Result<void> refuse_null_inputs(const Graph& graph, const std::vector<Type>& inputs) {
  // Stops at the lowest slot holding Null; that slot index goes into the error.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].kind() == TypeKind::Null)
      return fail(errors::NullInputFound{graph.id(), graph.node().info().id, i});
  }
  return {};
}

Result<Type> run_sync_node(SyncNodeRunFn run, const Context& context, const Graph& graph,
                           const Handle& handle, std::vector<Type> inputs) {
  ZB_TRY_VOID(refuse_null_inputs(graph, inputs));
  try {
    NodeRun node_run{context, handle, graph.id(), std::move(inputs)};
    return run(graph.node(), node_run);
  } catch (...) {
    return std::unexpected(detail::error_from_current_exception());
  }
}

Task<Result<Type>> run_async_node(const Context& context, const Graph& graph, const Handle& handle,
                                  std::vector<Type> inputs) {
  ZB_CO_TRY_VOID(refuse_null_inputs(graph, inputs));
  NodeRun run{context, handle, graph.id(), std::move(inputs)};
  Result<Type> outcome = co_await run_node_kind(graph.node(), run);
  co_return outcome;
}

}  // namespace zanbrel::execution
