// Graph: the immutable, shared handle to one node of a computation DAG, the node union
// GraphNode with one struct per node kind (namespace `nodes`), and the record behind the handle.
//
// A record (id, computation hash, node) is complete when built and never changes, so handles
// are read and copied from any thread without locks; the reference count is atomic. Releasing
// the last handle tears the sub-graph down iteratively: a chain of any length is freed with a
// bounded call stack.
//
// Node identity: builders draw a random 128-bit id; the edits keep ids, so after editing two
// different records may carry one id. The engine's own maps (executor, iterator, editing) key
// on the record, never on the id alone.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graph/src/computation_hash.hpp"
#include "graph/src/definition/node_definition.hpp"
#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/definition/type_definition.hpp"
#include "graph/src/generated/node_kind.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/error.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class Context;
class Handle;
class GraphInternal;
class GraphNode;

class Graph {
 public:
  // An empty handle. Builders and edits never produce one; it exists for moved-from slots.
  Graph() noexcept = default;
  Graph(const Graph& other) noexcept;
  Graph(Graph&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  Graph& operator=(const Graph& other) noexcept;
  Graph& operator=(Graph&& other) noexcept;
  ~Graph();

  explicit operator bool() const { return record_ != nullptr; }

  // The node's identity (Python's persistent_id).
  u128 id() const;
  const ComputationHash& computation_hash() const;
  const GraphNode& node() const;
  NodeKind kind() const;
  // The record's address: the identity the engine's maps key on.
  const GraphInternal* record() const { return record_; }
  // True when both handles share one record.
  bool same_record(const Graph& other) const { return record_ == other.record_; }

  // A new record around `node` with the given id; its hash is computed from node and id.
  static Graph make(u128 id, GraphNode node);
  // A new record with a fresh random id.
  template <class Node>
  static Graph build(Node node);
  // A uniformly distributed id from the calling thread's OS-seeded generator.
  static u128 random_id();

  // The root node's input graphs, all of them or those the executor evaluates before the run.
  std::vector<Graph> input_graphs() const;
  std::vector<Graph> graphs_needed_for_execution() const;

  // The first record met breadth first whose id is `id`, or nothing.
  std::optional<Graph> find(u128 id) const;
  // A copy in which every record with `id` is a new NullValue node with a fresh id and every
  // other node is rebuilt with its old id; shared sub-graphs stay shared. Iterative.
  Result<Graph> removing(u128 id) const;
  // A copy in which every record with `id` is `replacement`; only the ancestors of such records
  // are rebuilt (old ids, new hashes), every other sub-graph is shared with this graph. Cannot
  // fail: each rebuilt node keeps its own slots, only their graphs change.
  Graph replacing(u128 id, const Graph& replacement) const;

  // The static output type, through the definitions' output resolvers; runs nothing.
  Result<TypeDefinition> output_type_definition() const;

  // Bytes the graph keeps alive, for the result cache's byte budget when a value keeps the graph
  // (a sequence keeps its frame graph): each record once, with its constant as the constant's
  // value counts it. Walks the whole graph, so a holder counts once and keeps the figure.
  uint64_t count_held_bytes() const;

  // Evaluates `graph`: one pool task per node whose inputs are known; the first node error ends
  // the execution. Ticks the context's result cache once however it ends, abandonment
  // included. Await it from a task; nested executions give their worker back while waiting.
  static Task<Result<Type>> execute(Graph graph, Context context, Handle handle);
  // Runs execute() as a task on the context's pool and blocks the calling (non-pool) thread
  // until it ends. The entry point for callers outside the runtime, such as Python.
  static Result<Type> execute_blocking(const Graph& graph, const Context& context,
                                       const Handle& handle);
  // The same for a caller that can be interrupted (Python, on Ctrl-C): `interrupted` is asked on
  // the calling thread every `look` while the execution runs. Once it says yes, the execution is
  // cancelled (see Context::with_cancellation): no node starts any more, its outside tools are
  // ended at once, and Cancelled comes back as soon as the execution has ended.
  static Result<Type> execute_blocking(const Graph& graph, const Context& context,
                                       const Handle& handle,
                                       const std::function<bool()>& interrupted,
                                       std::chrono::milliseconds look);

  // One builder per creatable node kind, named by its snake-case id (a trailing "_" on the
  // names C++ reserves: if_, and_, or_, not_, xor_). Builders validate nothing.
#include "graph/src/generated/graph_builders.inc"

 private:
  friend class GraphInternal;
  explicit Graph(GraphInternal* record) noexcept : record_(record) {}
  // Takes the handle's reference out without releasing it.
  GraphInternal* release_record() noexcept { return std::exchange(record_, nullptr); }
  static void release(GraphInternal* record) noexcept;
  static void tear_down(GraphInternal* record) noexcept;

  GraphInternal* record_ = nullptr;
};

#include "graph/src/generated/node_structs.inc"

template <class Node>
concept NodeStruct = requires {
  { Node::kKind } -> std::convertible_to<NodeKind>;
  { Node::kIsConstant } -> std::convertible_to<bool>;
};

// The node union: a kind tag and that kind's struct in place. Immutable once built.
class GraphNode {
 public:
  template <NodeStruct Node>
  explicit GraphNode(Node node) : kind_(Node::kKind) {
    ::new (static_cast<void*>(storage_)) Node(std::move(node));
  }
  GraphNode(const GraphNode& other);
  GraphNode(GraphNode&& other) noexcept;
  GraphNode& operator=(const GraphNode&) = delete;
  GraphNode& operator=(GraphNode&&) = delete;
  ~GraphNode();

  NodeKind kind() const { return kind_; }
  const NodeKindInfo& info() const { return node_kind_info(kind_); }

  template <NodeStruct Node>
  const Node* get_if() const {
    return kind_ == Node::kKind ? std::launder(reinterpret_cast<const Node*>(storage_)) : nullptr;
  }
  // The struct of kind Node; the caller knows the kind (the run table dispatches on it).
  template <NodeStruct Node>
  const Node& get() const {
    return *std::launder(reinterpret_cast<const Node*>(storage_));
  }

  // A fresh definition from the kind's own builder.
  NodeDefinition definition() const;
  // The node's hash: node-type id, then its constant, its inputs' digests in slot order, or
  // (per-item bodies) the body with its parameter ids folded in. Only Input reads `id`.
  ComputationHash computation_hash(u128 id) const;
  size_t slot_count() const { return info().input_count; }
  // The graph in slot `idx` (below slot_count()).
  const Graph& slot(size_t idx) const;
  std::vector<Graph> input_graphs() const;
  std::vector<Graph> graphs_needed_for_execution() const;
  CacheMode cache_mode() const { return info().cache_mode; }
  // What the node's constant keeps alive, as its value counts it (a list constant its numbers);
  // nothing for other kinds.
  uint64_t constant_held_bytes() const;

  // A node of the same kind with `graph` in slot `idx`; InvalidSlotIdx when there is no such
  // slot (the graph is then released).
  Result<GraphNode> making_connection(size_t idx, Graph graph) const;
  // A node of the same kind over `inputs` (one per slot, in slot order); a kind without slots
  // is copied with its stored value.
  GraphNode with_inputs(std::span<Graph> inputs) const;
  // A node of the same kind whose inputs are Graph::removing(id) of its own, in slot order.
  Result<GraphNode> removing(u128 id) const;

  static GraphNode composition_linear_transform(const Graph& composition, const Graph& entry_0_0,
                                                const Graph& entry_0_1, const Graph& entry_0_2,
                                                const Graph& entry_0_3, const Graph& entry_1_0,
                                                const Graph& entry_1_1, const Graph& entry_1_2,
                                                const Graph& entry_1_3, const Graph& entry_2_0,
                                                const Graph& entry_2_1, const Graph& entry_2_2,
                                                const Graph& entry_2_3, const Graph& entry_3_0,
                                                const Graph& entry_3_1, const Graph& entry_3_2,
                                                const Graph& entry_3_3);

 private:
  friend class Graph;
  // Moves every input handle out, in slot order, leaving the slots empty: the teardown takes
  // the inputs over before the node goes.
  void take_inputs(std::vector<Graph>& out);

  NodeKind kind_;
  alignas(kNodeStorageAlign) std::byte storage_[kNodeStorageSize];
};

class GraphInternal {
 public:
  GraphInternal(ComputationHash hash, u128 id, GraphNode node)
      : computation_hash(std::move(hash)), id(id), node(std::move(node)) {}

  // Never changed after construction; reachable from handles only as const.
  ComputationHash computation_hash;
  u128 id;
  GraphNode node;

 private:
  friend class Graph;
  std::atomic<uint32_t> references_{1};
};

inline u128 Graph::id() const { return record_->id; }
inline const ComputationHash& Graph::computation_hash() const { return record_->computation_hash; }
inline const GraphNode& Graph::node() const { return record_->node; }
inline NodeKind Graph::kind() const { return record_->node.kind(); }

template <class Node>
Graph Graph::build(Node node) {
  return make(random_id(), GraphNode(std::move(node)));
}

inline Graph::Graph(const Graph& other) noexcept : record_(other.record_) {
  if (record_) record_->references_.fetch_add(1, std::memory_order_relaxed);
}
inline Graph& Graph::operator=(const Graph& other) noexcept {
  Graph copy(other);
  std::swap(record_, copy.record_);
  return *this;
}
inline Graph& Graph::operator=(Graph&& other) noexcept {
  Graph moved(std::move(other));
  std::swap(record_, moved.record_);
  return *this;
}
inline Graph::~Graph() {
  if (record_) release(record_);
}

}  // namespace zanbrel
