// Prints what body sub-graphs cost per stream item on this machine: a map whose body is one
// Float addition, and a fold whose body adds the item to the accumulator, each over 10,000
// items and executed as a whole graph. Figures only; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 10000;
constexpr int kRounds = 5;

Graph items_stream() {
  std::vector<float> values(kItems);
  for (int k = 0; k < kItems; ++k) values[static_cast<size_t>(k)] = static_cast<float>(k);
  return Graph::list_to_stream(Graph::build(nodes::FloatListConstant{std::move(values)}));
}

// Each round gets its own constant, so the cached consumer never answers from an earlier round.
Graph map_graph(int round) {
  Graph item = Graph::input(Manifest::type_definition_float());
  Graph body = Graph::float_add(item, Graph::float_constant(static_cast<float>(round)));
  return Graph::stream_collect(Graph::stream_map(items_stream(), item, body));
}

Graph fold_graph(int round) {
  Graph accumulator = Graph::input(Manifest::type_definition_float());
  Graph item = Graph::input(Manifest::type_definition_float());
  return Graph::stream_fold(items_stream(), Graph::float_constant(static_cast<float>(round)),
                            accumulator, item, Graph::float_add(accumulator, item));
}

void measure(const char* what, const Context& context, Graph (*make)(int)) {
  for (int round = 0; round < kRounds; ++round) {
    Graph graph = make(round);
    Clock::time_point start = Clock::now();
    Result<Type> value = Graph::execute_blocking(graph, context, Handle::create());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!value) {
      std::printf("%s failed: %s\n", what, value.error().message().c_str());
      return;
    }
    std::printf("%-34s round %d  %8.1f ms  %10.0f items/s  %6.2f us/item\n", what, round,
                seconds * 1e3, kItems / seconds, seconds * 1e6 / kItems);
  }
}

int run() {
  auto context = block_on(Context::create(context::current_dir_root_path()));
  if (!context) {
    std::printf("no context: %s\n", context.error().message().c_str());
    return 1;
  }
  std::printf("workers: %zu, items per execution: %d\n", context->processor_count(), kItems);
  measure("map, body one Float addition", *context, &map_graph);
  measure("fold, body one Float addition", *context, &fold_graph);
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() { return zanbrel::run(); }
