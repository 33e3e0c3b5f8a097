// Walks a graph so that every node comes out after all of its inputs, each record once.
//
// Records are told apart by identity, not by id: after editing, two different records may carry
// one id, and both come out (each with everything below it). The walk uses an explicit stack,
// so graphs of any depth are walked with a bounded call stack. The iterator holds a reference
// to every graph on its stack; dropping it early releases them and leaves the graph intact.
#pragma once

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/record_key.hpp"

namespace zanbrel {

class TopologicalGraphIter {
 public:
  explicit TopologicalGraphIter(const Graph& root);

  // The next node in order, or nothing once the walk is complete (and from then on).
  std::optional<Graph> next();

 private:
  struct Pending {
    Graph graph;
    bool expanded;
  };
  std::unordered_set<const GraphInternal*, RecordKeyHash> visited_;  // expanded records
  std::vector<Pending> stack_;
};

}  // namespace zanbrel
