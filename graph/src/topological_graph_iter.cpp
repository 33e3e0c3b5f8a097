/*
 * Yields graphs in post-order from an explicit stack. Each record is entered once and pushed back
 * marked expanded, above its not-yet-visited inputs. It comes out when popped again, after all of
 * those inputs.
 */
#include "graph/src/topological_graph_iter.hpp"

namespace zanbrel {

TopologicalGraphIter::TopologicalGraphIter(const Graph& root) {
  stack_.push_back(Pending{root, false});
}

std::optional<Graph> TopologicalGraphIter::next() {
  while (!stack_.empty()) {
    Pending top = std::move(stack_.back());
    stack_.pop_back();
    if (top.expanded) return std::move(top.graph);
    // An input can be pushed twice before its record is expanded; the later copy is skipped here.
    if (!visited_.insert(top.graph.record()).second) continue;
    std::vector<Graph> inputs = top.graph.input_graphs();
    stack_.push_back(Pending{std::move(top.graph), true});
    // The last slot's input is pushed last and so comes out first.
    for (Graph& input : inputs) {
      if (!visited_.contains(input.record())) stack_.push_back(Pending{std::move(input), false});
    }
  }
  return std::nullopt;
}

}  // namespace zanbrel
