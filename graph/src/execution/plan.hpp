// Planning of one execution: which nodes the result cache already answers, which must run, and
// which wait for which.
//
// Every record reached from the root through the inputs the executor evaluates first gets one
// entry, keyed by record identity: two different records with one id (possible after editing)
// stay two nodes, and one record used along many paths is one node that runs once. A cache hit
// prunes everything below it. Planning writes the handle (cache hits are marked done) and reads
// the input map and the result cache; it runs no node.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/record_key.hpp"

namespace zanbrel::execution {

struct PlannedNode {
  Graph graph;
  u128 cache_key = 0;
  // The value found in the result cache; such a node never runs.
  std::optional<Type> cached;
  // The index lists below point into the plan's own storage (one array per kind of list rather
  // than three small allocations per node).
  // One entry per needed input slot, in slot order: the input's node index.
  std::span<const uint32_t> needed_inputs;
  // The distinct inputs that must still run: the node's dependency set.
  std::span<const uint32_t> dependencies;
  // The nodes whose dependency set holds this one (filled by reverse()).
  std::span<const uint32_t> dependents;
  // How many needed input slots of planned nodes, those the cache answers included, read this
  // node's value. A stream can have one reader only; counting the readers the cache answers
  // too keeps an execution's outcome independent of what earlier ones left in the cache.
  uint32_t readers = 0;
};

struct Plan {
  Plan() = default;
  // Moving keeps the storage the nodes' index lists point into; a copy would not.
  Plan(Plan&&) noexcept = default;
  Plan& operator=(Plan&&) noexcept = default;
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  // nodes[0] is the root.
  std::vector<PlannedNode> nodes;
  std::unordered_map<const GraphInternal*, uint32_t, RecordKeyHash> index;
  // What the nodes' needed_inputs, dependencies and dependents point into.
  std::vector<uint32_t> input_storage;
  std::vector<uint32_t> dependency_storage;
  std::vector<uint32_t> dependent_storage;

  const PlannedNode* find(const Graph& graph) const {
    auto it = index.find(graph.record());
    return it == index.end() ? nullptr : &nodes[it->second];
  }
};

// The planning walk. Fails with the first error of key resolution (LockFailed on a poisoned
// input map), cache lookup or handle update; nothing has run then.
Result<Plan> create_dependency_map(const Graph& root, const Context& context, const Handle& handle);

// Fills every node's `dependents` from the dependency sets.
void reverse(Plan& plan);

}  // namespace zanbrel::execution
