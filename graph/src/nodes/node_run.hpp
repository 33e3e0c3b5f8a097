// How node kinds run: the run table indexed by NodeKind, the NodeRun a run receives, and the
// helpers that register a run written as a plain function on its own node struct.
//
// Every kind starts with a run that fails with InternalUnexpected "Node kind {name} is not built
// yet". The graph module fills in its own kinds (register_core_node_runs, once, when the table
// is first used); modules above graph expose their own register functions, which the Python
// module calls at start-up. Registration is meant for start-up; running and registering at the
// same time is safe but which run a node gets is then unspecified.
//
// A run, synchronous or asynchronous:
//
//   Result<Type> run(const nodes::FloatAdd& node, NodeRun& r);
//   Task<Result<Type>> run(const nodes::If& node, NodeRun& r);
//
//   register_node_run<nodes::FloatAdd, run>();   // the overload for that struct is picked
//
// Prefer the synchronous form for runs that never suspend: it costs no coroutine frame. An
// asynchronous run may suspend (nested executions, GPU readbacks, processes); `node` and `r`
// stay alive until it completes. The run protocol: `r.inputs` holds one value per slot that the
// executor evaluates first (the leading slots; all of them except for the kinds with lazy
// slots), none of them Null. Unpack them in slot order with r.input<TypeKind::X>(i), which
// fails with InvalidInput "expected type X" exactly like the Type accessors; the first failing
// slot decides. Errors of engine services and nested executions are returned unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// What one run of one node receives besides its node struct.
struct NodeRun {
  const Context& context;
  const Handle& handle;
  u128 id;                   // the node's own id (Input keys its binding on it)
  std::vector<Type> inputs;  // evaluated inputs, in slot order

  // The payload of input `slot` when it has variant K, else InvalidInput "expected type {K}".
  template <TypeKind K>
  Result<PayloadOf<K>> input(size_t slot) const {
    return inputs[slot].template as<K>();
  }
  // Hands input `slot` over, for payloads that must not be shared (streams).
  Type take(size_t slot) { return std::move(inputs[slot]); }
};

using SyncNodeRunFn = Result<Type> (*)(const GraphNode& node, NodeRun& run);
using AsyncNodeRunFn = Task<Result<Type>> (*)(const GraphNode& node, NodeRun& run);

// Installs the run of `kind`, replacing the one it had.
void set_node_run(NodeKind kind, SyncNodeRunFn run);
void set_node_run(NodeKind kind, AsyncNodeRunFn run);
// Puts the "not built yet" run back.
void clear_node_run(NodeKind kind);
// True when `kind` has a run other than the "not built yet" one.
bool node_run_is_registered(NodeKind kind);

// The run dispatch: the kind's registered run with `node` and `run`, its outcome unchanged.
// A synchronous run completes before this task is first resumed.
Task<Result<Type>> run_node_kind(const GraphNode& node, NodeRun& run);
// The synchronous run of the node's kind, or nothing when the kind's run is asynchronous: lets
// the node task skip a coroutine frame.
SyncNodeRunFn sync_node_run(NodeKind kind);

namespace node_run_detail {
template <class Node, Result<Type> (*Fn)(const Node&, NodeRun&)>
Result<Type> sync_thunk(const GraphNode& node, NodeRun& run) {
  return Fn(node.get<Node>(), run);
}
template <class Node, Task<Result<Type>> (*Fn)(const Node&, NodeRun&)>
Task<Result<Type>> async_thunk(const GraphNode& node, NodeRun& run) {
  return Fn(node.get<Node>(), run);
}
}  // namespace node_run_detail

template <NodeStruct Node, Result<Type> (*Fn)(const Node&, NodeRun&)>
void register_node_run() {
  set_node_run(Node::kKind, &node_run_detail::sync_thunk<Node, Fn>);
}
template <NodeStruct Node, Task<Result<Type>> (*Fn)(const Node&, NodeRun&)>
void register_node_run() {
  set_node_run(Node::kKind, &node_run_detail::async_thunk<Node, Fn>);
}

// Installs a run for the lifetime of the object and puts the previous one back afterwards.
class ScopedNodeRun {
 public:
  ScopedNodeRun(NodeKind kind, SyncNodeRunFn run);
  ScopedNodeRun(NodeKind kind, AsyncNodeRunFn run);
  ~ScopedNodeRun();
  ScopedNodeRun(const ScopedNodeRun&) = delete;
  ScopedNodeRun& operator=(const ScopedNodeRun&) = delete;

 private:
  NodeKind kind_;
  SyncNodeRunFn previous_sync_;
  AsyncNodeRunFn previous_async_;
};

// The graph module's own runs (constants, Input, If, NullValue and the core value families).
// Called once, before the table is first read or written from outside; calling it again only
// re-installs the same runs.
void register_core_node_runs();

}  // namespace zanbrel
