// Prints what starting an outside tool costs: a run of `true` to its end, started under the keeper
// (as every tool that may not outlive the host is) and started directly (as a detached one is),
// in wall time and in the host's own processor time. Then what one look at what a tool left
// costs the host, once the tool has exited and processes it started still hold its output: the
// host's processor time over five seconds of such looks, less that of a tool that runs those
// five seconds itself, a share for each look, the least of two rounds. Figures only; nothing is
// asserted.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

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

// All the host's threads' processor time so far, to the nanosecond: a look costs less than the
// ticks getrusage counts in on some kernels.
std::chrono::nanoseconds host_cpu_exact() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The host's processor time over a run of `script`, which lasts about five seconds.
std::optional<std::chrono::nanoseconds> host_cpu_over(const std::string& script) {
  const auto before = host_cpu_exact();
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script};
  auto output = block_on(run_process(std::move(options)));
  if (!output || !output->status.success()) return std::nullopt;
  return host_cpu_exact() - before;
}

// The host's cost of a look at what a tool left holding its output, `holders` processes.
bool measure_looks(int holders) {
  constexpr double kLooks = 5000.0 / 100.0;  // five seconds of looks, one each 100 ms
  std::string leaves = "i=0; while [ $i -lt " + std::to_string(holders) +
                       " ]; do sleep 5 & i=$((i+1)); done; exit 0";
  double each = 1e9;
  for (int round = 0; round < 2; ++round) {
    const auto looked = host_cpu_over(leaves);
    const auto ran = host_cpu_over("sleep 5");
    if (!looked || !ran) {
      std::printf("looks at %d holders: the run failed\n", holders);
      return false;
    }
    each =
        std::min(each, std::chrono::duration<double, std::micro>(*looked - *ran).count() / kLooks);
  }
  std::printf("a look at %2d processes holding the output %8.0f us of the host's processor\n",
              holders, each);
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
  for (const int holders : {1, 10}) {
    if (!zanbrel::measure_looks(holders)) return 1;
  }
  return 0;
}
