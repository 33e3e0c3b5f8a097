#include "graph/src/execution/plan.hpp"

#include <algorithm>

namespace zanbrel::execution {

namespace {

// The index of `graph`'s record, adding a node (and queueing it for examination) when new.
uint32_t node_index(Plan& plan, const Graph& graph, std::vector<uint32_t>& to_examine) {
  auto [it, added] =
      plan.index.try_emplace(graph.record(), static_cast<uint32_t>(plan.nodes.size()));
  if (added) {
    plan.nodes.push_back(PlannedNode{graph, 0, std::nullopt, {}, {}, {}, 0});
    to_examine.push_back(it->second);
  }
  return it->second;
}

}  // namespace

Result<Plan> create_dependency_map(const Graph& root, const Context& context,
                                   const Handle& handle) {
  Plan plan;
  std::vector<uint32_t> to_examine;
  node_index(plan, root, to_examine);
  while (!to_examine.empty()) {
    const uint32_t i = to_examine.back();
    to_examine.pop_back();
    const Graph graph = plan.nodes[i].graph;
    const u128 key = ZB_TRY(graph.computation_hash().resolve(context));
    plan.nodes[i].cache_key = key;
    std::optional<Type> cached = ZB_TRY(context.get_cached_run_result<Type>(key));
    if (cached) {
      ZB_TRY_VOID(handle.update_status_state(graph.id(), NodeState::Done));
      plan.nodes[i].cached = std::move(cached);
      continue;
    }
    const GraphNode& node = graph.node();
    const size_t needed = node.info().needed_input_count;
    std::vector<uint32_t> inputs;
    inputs.reserve(needed);
    for (size_t slot = 0; slot < needed; ++slot)
      inputs.push_back(node_index(plan, node.slot(slot), to_examine));
    plan.nodes[i].needed_inputs = std::move(inputs);
  }
  // Only now is it known which inputs the cache answers, and which records the plan holds.
  for (PlannedNode& node : plan.nodes) {
    if (node.cached) {
      const GraphNode& answered = node.graph.node();
      for (size_t slot = 0, n = answered.info().needed_input_count; slot < n; ++slot) {
        auto found = plan.index.find(answered.slot(slot).record());
        if (found != plan.index.end()) ++plan.nodes[found->second].readers;
      }
      continue;
    }
    for (uint32_t input : node.needed_inputs) {
      ++plan.nodes[input].readers;
      if (plan.nodes[input].cached) continue;
      if (std::ranges::find(node.dependencies, input) == node.dependencies.end())
        node.dependencies.push_back(input);
    }
  }
  return plan;
}

void reverse(Plan& plan) {
  for (uint32_t i = 0; i < plan.nodes.size(); ++i) {
    for (uint32_t input : plan.nodes[i].dependencies) plan.nodes[input].dependents.push_back(i);
  }
}

}  // namespace zanbrel::execution
