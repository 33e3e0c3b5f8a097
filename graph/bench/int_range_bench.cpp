// What building an Int range costs per item: the items are made into one pre-sized vector and
// then moved into the persistent list, so the time should grow linearly with the count.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "graph/src/nodes/number_math.hpp"

namespace zanbrel {
namespace {

void BM_IntRange(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    Result<GenericList> list = number_math::int_range(-count / 2, count - count / 2 - 1);
    if (!list) {
      state.SkipWithError(list.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(list->size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntRange)->RangeMultiplier(16)->Range(16, 1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zanbrel

BENCHMARK_MAIN();
