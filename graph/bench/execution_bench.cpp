// Prints what graph execution costs on this machine: a 10,000-node chain and a 10,000-node wide
// tree of float additions, cold and fully cached. Figures only; nothing is asserted.
//
//   graph_execution_bench [chain|wide]...   the shapes to measure (default both); naming one
//                                           alone keeps a profile of the other out of the way
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "graph/src/execution/plan.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNodes = 10'000;

// A cached kind with two slots, standing in for a cached addition.
Result<Type> cached_add(const GraphNode&, NodeRun& r) {
  float a = ZB_TRY(r.input<TypeKind::Float>(0));
  float b = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Float>(a + b);
}

using Add = Graph (*)(const Graph&, const Graph&);

// kNodes nodes (`seed` makes the constants, and so the cache keys, differ): a constant, then
// additions each over the previous one and the constant.
Graph chain(Add add, float seed) {
  Graph one = Graph::float_constant(seed);
  Graph g = one;
  for (int i = 1; i < kNodes; ++i) g = add(g, one);
  return g;
}

// kNodes - 1 nodes: 5000 constants summed pairwise, level by level.
Graph wide(Add add, float seed) {
  std::vector<Graph> level;
  for (int i = 0; i < kNodes / 2; ++i)
    level.push_back(Graph::float_constant(seed + static_cast<float>(i) / kNodes));
  while (level.size() > 1) {
    std::vector<Graph> next;
    for (size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(add(level[i], level[i + 1]));
    if (level.size() % 2) next.push_back(level.back());
    level = std::move(next);
  }
  return level[0];
}

double seconds_to_execute(const Graph& graph, const Context& context) {
  const auto start = Clock::now();
  Result<Type> value = Graph::execute_blocking(graph, context, Handle::create());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!value) std::printf("  execution failed: %s\n", value.error().message().c_str());
  return seconds;
}

float next_seed() {
  static float seed = 1;
  return seed += 1;
}

// The best of a few cold runs: the machine may be shared, and the best run is the engine's own
// cost. Each run gets a graph of its own, so nothing is served from the cache.
using Make = Graph (*)(Add, float);

double best_cold(Make make, Add add, const Context& context) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i)
    best = std::min(best, seconds_to_execute(make(add, next_seed()), context));
  return best;
}

void report(const char* name, double seconds, int nodes) {
  std::printf("%-34s %9.2f ms %12.0f nodes/s %8.2f us/node\n", name, seconds * 1e3, nodes / seconds,
              seconds * 1e6 / nodes);
}

// Planning alone: the share of an execution spent before any node runs.
double seconds_to_plan(const Graph& graph, const Context& context) {
  const auto start = Clock::now();
  Result<execution::Plan> plan = execution::create_dependency_map(graph, context, Handle::create());
  if (plan) execution::reverse(*plan);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void measure(const char* shape, Make make, const Context& context) {
  char name[64];
  Graph plain = make(&Graph::float_add, next_seed());
  std::snprintf(name, sizeof name, "%s, planning only", shape);
  report(name, seconds_to_plan(plain, context), kNodes);
  std::snprintf(name, sizeof name, "%s, not cached", shape);
  report(name, best_cold(make, &Graph::float_add, context), kNodes);

  ScopedNodeRun cached_kind(NodeKind::ListGet, &cached_add);
  const double cold = best_cold(make, &Graph::list_get, context);
  Graph cached = make(&Graph::list_get, next_seed());
  (void)seconds_to_execute(cached, context);  // warms the cache; not reported
  std::snprintf(name, sizeof name, "%s, cached kind, cold", shape);
  report(name, cold, kNodes);
  const double warm = seconds_to_execute(cached, context);
  std::snprintf(name, sizeof name, "%s, cached kind, re-run", shape);
  report(name, warm, kNodes);
  std::printf("%-34s %9.0fx\n", "  cached re-run speed-up", cold / warm);
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  bool chain_wanted = argc < 2, wide_wanted = argc < 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view shape = argv[i];
    if (shape == "chain") {
      chain_wanted = true;
    } else if (shape == "wide") {
      wide_wanted = true;
    } else {
      std::printf("unknown shape %s (chain or wide)\n", argv[i]);
      return 2;
    }
  }
  auto made = block_on(Context::create(context::current_dir_root_path()));
  if (!made) {
    std::printf("no context: %s\n", made.error().message().c_str());
    return 1;
  }
  std::printf("%zu workers\n", made->thread_pool().worker_count());
  if (chain_wanted) measure("chain of 10000", &chain, *made);
  if (wide_wanted) measure("wide tree of 9999", &wide, *made);
  return 0;
}
