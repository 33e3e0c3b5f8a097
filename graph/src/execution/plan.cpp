#include "graph/src/execution/plan.hpp"

#include <algorithm>

#include "kit/src/context.hpp"

namespace zanbrel::execution {

namespace {

// Where a node's index list lies in its storage, while the storage may still grow.
struct Range {
  uint32_t begin = 0;
  uint32_t count = 0;
};

std::span<const uint32_t> span_of(const std::vector<uint32_t>& storage, Range range) {
  return std::span<const uint32_t>(storage.data() + range.begin, range.count);
}

// The index of `graph`'s record, adding a node (and queueing it for examination) when new.
uint32_t node_index(Plan& plan, const Graph& graph, std::vector<uint32_t>& to_examine,
                    std::vector<Range>& ranges) {
  auto [it, added] =
      plan.index.try_emplace(graph.record(), static_cast<uint32_t>(plan.nodes.size()));
  if (added) {
    plan.nodes.push_back(PlannedNode{graph, 0, std::nullopt, {}, {}, {}, 0});
    ranges.push_back({});
    to_examine.push_back(it->second);
  }
  return it->second;
}

}  // namespace

Result<Plan> create_dependency_map(const Graph& root, const Context& context,
                                   const Handle& handle) {
  Plan plan;
  std::vector<uint32_t> to_examine;
  // Each node's needed inputs, as a range of plan.input_storage.
  std::vector<Range> ranges;
  node_index(plan, root, to_examine, ranges);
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
    ranges[i] =
        Range{static_cast<uint32_t>(plan.input_storage.size()), static_cast<uint32_t>(needed)};
    for (size_t slot = 0; slot < needed; ++slot) {
      const uint32_t input = node_index(plan, node.slot(slot), to_examine, ranges);
      plan.input_storage.push_back(input);
    }
  }
  // The storage has stopped growing: the lists can point into it.
  for (uint32_t i = 0; i < plan.nodes.size(); ++i)
    plan.nodes[i].needed_inputs = span_of(plan.input_storage, ranges[i]);
  // Only now is it known which inputs the cache answers, and which records the plan holds.
  plan.dependency_storage.reserve(plan.input_storage.size());
  for (uint32_t i = 0; i < plan.nodes.size(); ++i) {
    PlannedNode& node = plan.nodes[i];
    ranges[i] = Range{static_cast<uint32_t>(plan.dependency_storage.size()), 0};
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
      const auto first = plan.dependency_storage.begin() + ranges[i].begin;
      if (std::find(first, plan.dependency_storage.end(), input) != plan.dependency_storage.end())
        continue;
      plan.dependency_storage.push_back(input);
      ++ranges[i].count;
    }
  }
  for (uint32_t i = 0; i < plan.nodes.size(); ++i)
    plan.nodes[i].dependencies = span_of(plan.dependency_storage, ranges[i]);
  return plan;
}

void reverse(Plan& plan) {
  // Counted first, then placed: each node's dependents end up side by side, in node order.
  const size_t n = plan.nodes.size();
  std::vector<uint32_t> starts(n + 1, 0);
  for (const PlannedNode& node : plan.nodes) {
    for (uint32_t input : node.dependencies) ++starts[input + 1];
  }
  for (size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
  plan.dependent_storage.assign(starts[n], 0);
  std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t input : plan.nodes[i].dependencies) plan.dependent_storage[filled[input]++] = i;
  }
  for (uint32_t i = 0; i < n; ++i) {
    plan.nodes[i].dependents = std::span<const uint32_t>(plan.dependent_storage.data() + starts[i],
                                                         starts[i + 1] - starts[i]);
  }
}

}  // namespace zanbrel::execution
