// One node's run inside an execution: the Null-input check, then the kind's run. The executor's
// runners mark the node running and done in the handle and store cached kinds' values.
#pragma once

#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::execution {

// NullInputFound for the first Null input, before the kind's run could see it.
Result<void> refuse_null_inputs(const Graph& graph, const std::vector<Type>& inputs);

// A synchronous kind's run, called on this thread without a coroutine frame; an exception
// escaping the run becomes InternalUnexpected, as it would in a task.
Result<Type> run_sync_node(SyncNodeRunFn run, const Context& context, const Graph& graph,
                           const Handle& handle, std::vector<Type> inputs);

// Any kind's run through the run table; it may suspend.
Task<Result<Type>> run_async_node(const Context& context, const Graph& graph, const Handle& handle,
                                  std::vector<Type> inputs);

}  // namespace zanbrel::execution
