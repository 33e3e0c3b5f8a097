// The start of one node as a task on the context's pool, and the task's body.
//
// The task marks the node running, refuses Null inputs (NullInputFound, before the kind's run),
// runs the kind through the run table, marks it done, stores a copy of the value in the result
// cache when the kind is cached, and sends exactly one message. It runs to its end even when the
// execution has already ended; its message is then discarded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/channel.hpp"

namespace zanbrel::execution {

// What a node task sends: its node's index in the plan and its outcome.
struct NodeMessage {
  uint32_t node;
  Result<Type> outcome;
};
using MessageSender = ChannelSender<NodeMessage>;

// Spawns the node's task, which keeps the execution's context alive through `context` (one
// shared copy per execution rather than a copy of every member per task). Fails with the pool's
// refusal (InternalUnexpected); no task exists and no message will come for the node then.
Result<void> run_node(const std::shared_ptr<const Context>& context, const Graph& graph,
                      u128 cache_key, uint32_t node, std::vector<Type> inputs, const Handle& handle,
                      MessageSender sender);

// The Null-input check and the kind's run, with the handle's running and done marks.
Task<Result<Type>> run_graph_node(const Context& context, const Graph& graph, const Handle& handle,
                                  std::vector<Type> inputs);

}  // namespace zanbrel::execution
