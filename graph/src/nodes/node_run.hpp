// How node kinds run: the run table indexed by NodeKind, the NodeRun a run receives, and the
// helpers that install a run written as a plain function on its own node struct.
//
// Every kind starts with a run that fails with InternalUnexpected "Node kind {name} is not built
// yet". The runs come from the node catalogue (graph/catalogue/catalogue.json): a built kind
// names the file of its run, and the generator emits each module's declarations
// (MODULE/src/generated/node_runs.hpp) and registration. The graph module's runs and the shared
// constant run are installed when the table is first used; a module above graph installs its
// runs from a static initialiser linked into everything that links the module's runs library
// (zanbrel::MODULE_nodes). Running and installing (ScopedNodeRun in tests) at the same time is
// safe, but which run a node gets is then unspecified.
//
// Adding the run of a kind, e.g. FloatAdd:
//   1. In its catalogue entry, name the file: "run": "graph/src/nodes/float/float_arithmetic.cpp"
//      (MODULE/src/nodes/FOLDER/FILE.cpp, FOLDER the entry's namespace in snake case), and add
//      "run_async": true when the run suspends.
//   2. Define the run in that file, in namespace zanbrel::node_runs, including the module's
//      generated declarations:
//
//        #include "graph/src/generated/node_runs.hpp"
//
//        namespace zanbrel::node_runs {
//        // nodes::FloatAdd holds the input graphs `float1`, `float2`; a run reads the
//        // evaluated values from `r.inputs`, not the graphs.
//        Result<Type> run(const nodes::FloatAdd&, NodeRun& r) {
//          float a = ZB_TRY(r.input<TypeKind::Float>(0));  // "expected type Float" otherwise
//          float b = ZB_TRY(r.input<TypeKind::Float>(1));
//          return Type::make<TypeKind::Float>(a + b);
//        }
//        }  // namespace zanbrel::node_runs
//
//      or, for a run that suspends (see any_graph/if.cpp):
//
//        Task<Result<Type>> run(const nodes::If& node, NodeRun& r);
//
// Nothing else registers it. The generator checks that the file exists in the right folder and
// defines the run; a run of the other form does not compile, a missing one does not link.
// Constant kinds name no file: they share constant_run (constant_nodes.hpp).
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
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Declared only: most runs never touch the context, and its header brings in the whole GPU layer.
// A run that uses it includes kit/src/context.hpp itself.
class Context;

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

// Installs Fn as the run of Node's kind (used by the generated registration).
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

}  // namespace zanbrel
