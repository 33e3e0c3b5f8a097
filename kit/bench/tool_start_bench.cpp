// Prints what starting an outside tool costs: a run of `true` to its end, started under the keeper
// (as every tool that may not outlive the host is) and started directly (as a detached one is),
// in wall time and in the host's own processor time. Figures only; nothing is asserted.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/child_process.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds host_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

bool measure(const char* what, WhenDropped when_dropped, int runs) {
  const auto cpu_before = host_cpu();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    ProcessOptions options;
    options.argv = {"true"};
    options.when_dropped = when_dropped;
    auto output = block_on(run_process(std::move(options)));
    if (!output || !output->status.success()) {
      std::printf("%s: the run failed\n", what);
      return false;
    }
  }
  const auto wall = std::chrono::duration<double, std::micro>(Clock::now() - start) / runs;
  const auto cpu = std::chrono::duration<double, std::micro>(host_cpu() - cpu_before) / runs;
  std::printf("%-28s %8.0f us a run, %6.0f us of the host's processor\n", what, wall.count(),
              cpu.count());
  return true;
}

}  // namespace
}  // namespace zanbrel

int main() {
  using zanbrel::WhenDropped;
  constexpr int kRuns = 300;
  for (int round = 0; round < 2; ++round) {
    if (!zanbrel::measure("under the keeper", WhenDropped::Kill, kRuns)) return 1;
    if (!zanbrel::measure("started directly", WhenDropped::DetachAndReap, kRuns)) return 1;
  }
  return 0;
}
