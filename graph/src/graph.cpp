// Graph records: construction with the node's hash, random ids, the iterative teardown, and
// what a graph keeps alive.
#include "graph/src/graph.hpp"

#include <random>

#include "graph/src/topological_graph_iter.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

Graph Graph::make(u128 id, GraphNode node) {
  ComputationHash hash = node.computation_hash(id);
  return Graph(new GraphInternal(std::move(hash), id, std::move(node)));
}

u128 Graph::random_id() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  const uint64_t high = generator();
  const uint64_t low = generator();
  return make_u128(high, low);
}

void Graph::release(GraphInternal* record) noexcept {
  if (record->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) tear_down(record);
}

// The last reference to `record` is gone. Its inputs are moved onto a stack before it is freed;
// a stacked input whose count this release brings to zero is taken over the same way, so no
// call ever recurses down the graph. A record still held elsewhere only loses one reference.
void Graph::tear_down(GraphInternal* record) noexcept {
  std::vector<Graph> stack;
  record->node.take_inputs(stack);
  delete record;
  while (!stack.empty()) {
    GraphInternal* next = stack.back().release_record();
    stack.pop_back();
    if (next == nullptr) continue;
    if (next->references_.fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
    next->node.take_inputs(stack);
    delete next;
  }
}

uint64_t Graph::count_held_bytes() const {
  uint64_t bytes = 0;
  if (!*this) return bytes;
  TopologicalGraphIter walk(*this);
  while (std::optional<Graph> next = walk.next()) {
    bytes = saturating_add(
        bytes, saturating_add(sizeof(GraphInternal), next->node().constant_held_bytes()));
  }
  return bytes;
}

std::vector<Graph> Graph::input_graphs() const { return node().input_graphs(); }

std::vector<Graph> Graph::graphs_needed_for_execution() const {
  return node().graphs_needed_for_execution();
}

}  // namespace zanbrel
