// Queries and edits that make new graphs from old ones: find, removing, replacing.
//
// All three work with explicit stacks or queues, so graphs of any depth are handled with a
// bounded call stack, and all key their working maps on records, never on ids alone: after an
// edit, one graph can hold two different records with the same id.
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "graph/src/graph.hpp"
#include "graph/src/record_key.hpp"
#include "graph/src/topological_graph_iter.hpp"

namespace zanbrel {

namespace {
using RebuiltMap = std::unordered_map<const GraphInternal*, Graph, RecordKeyHash>;
}  // namespace

std::optional<Graph> Graph::find(u128 id) const {
  if (this->id() == id) return *this;
  std::deque<const Graph*> queue{this};
  std::unordered_set<const GraphInternal*, RecordKeyHash> visited{record()};
  while (!queue.empty()) {
    const GraphNode& node = queue.front()->node();
    queue.pop_front();
    for (size_t i = 0, n = node.slot_count(); i < n; ++i) {
      const Graph& input = node.slot(i);
      if (input.id() == id) return input;
      if (visited.insert(input.record()).second) queue.push_back(&input);
    }
  }
  return std::nullopt;
}

// Rebuilds bottom up, once per record: a sub-graph reached along several paths stays one shared
// record in the result, with the same ids and hashes a per-path rebuild would give.
Result<Graph> Graph::removing(u128 id) const {
  if (this->id() == id) return null_value();
  RebuiltMap rebuilt;
  // Handles on the stack point into records this graph keeps alive.
  std::vector<std::pair<const Graph*, bool>> stack{{this, false}};
  while (!stack.empty()) {
    auto [graph, expanded] = stack.back();
    stack.pop_back();
    if (rebuilt.contains(graph->record())) continue;
    if (graph->id() == id) {
      rebuilt.emplace(graph->record(), null_value());
      continue;
    }
    const GraphNode& node = graph->node();
    const size_t count = node.slot_count();
    if (!expanded) {
      stack.emplace_back(graph, true);
      for (size_t i = 0; i < count; ++i) {
        const Graph& input = node.slot(i);
        if (!rebuilt.contains(input.record())) stack.emplace_back(&input, false);
      }
      continue;
    }
    std::vector<Graph> inputs;
    inputs.reserve(count);
    for (size_t i = 0; i < count; ++i) inputs.push_back(rebuilt.at(node.slot(i).record()));
    rebuilt.emplace(graph->record(), make(graph->id(), node.with_inputs(inputs)));
  }
  return rebuilt.at(record());
}

Graph Graph::replacing(u128 id, const Graph& replacement) const {
  if (this->id() == id) return replacement;
  RebuiltMap mapped;
  TopologicalGraphIter iter(*this);
  while (std::optional<Graph> graph = iter.next()) {
    if (graph->id() == id) {
      mapped.emplace(graph->record(), replacement);
      continue;
    }
    if (mapped.empty()) continue;
    const GraphNode& node = graph->node();
    // The node's own inputs with the replaced ones swapped in: every slot exists, so the
    // rebuild cannot be refused.
    std::vector<Graph> inputs = node.input_graphs();
    bool rebuilt = false;
    for (Graph& input : inputs) {
      auto found = mapped.find(input.record());
      if (found == mapped.end()) continue;
      input = found->second;
      rebuilt = true;
    }
    if (rebuilt) mapped.emplace(graph->record(), make(graph->id(), node.with_inputs(inputs)));
  }
  auto root = mapped.find(record());
  return root == mapped.end() ? *this : root->second;
}

}  // namespace zanbrel
