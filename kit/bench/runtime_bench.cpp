// Prints what the task runtime costs on this machine: spawn to completion, and a channel
// ping-pong between two tasks. Figures only; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;

// The mean cost of one operation in nanoseconds, e.g. 2 ms elapsed over 200000 operations gives 10
// ns; count must not be zero.
double nanoseconds_per(Clock::duration elapsed, long count) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

// It finishes at once with 1, so each figure is the runtime's own overhead, and a fully successful
// sum equals the count.
Task<int> trivial() { co_return 1; }

// One task at a time: spawn, await, repeat. The latency of one node task round trip.
Task<Result<long>> spawn_and_await_each(ThreadPool& pool, long count) {
  long sum = 0;
  for (long i = 0; i < count; ++i) {
    auto handle = spawn(pool, trivial());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    // Awaiting before the next spawn keeps one task in flight, so each turn times a whole
    // spawn-to-result trip; a failed join adds 0 instead of stopping the loop.
    auto value = co_await std::move(*handle);
    sum += value ? *value : 0;
  }
  co_return sum;
}

// Everything spawned first, then awaited: throughput when the workers stay busy.
Task<Result<long>> spawn_all_then_await(ThreadPool& pool, long count) {
  std::vector<JoinHandle<int>> handles;
  // Reserving keeps reallocation out of the timed spawn loop.
  handles.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    auto handle = spawn(pool, trivial());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    handles.push_back(std::move(*handle));
  }
  long sum = 0;
  for (auto& handle : handles) {
    auto value = co_await std::move(handle);
    sum += value ? *value : 0;
  }
  co_return sum;
}

// No pool is involved: each awaited task completes inline, giving the floor the spawned figures
// compare against.
Task<long> inline_awaits(long count) {
  long sum = 0;
  for (long i = 0; i < count; ++i) {
    auto value = co_await trivial();
    sum += value ? *value : 0;
  }
  co_return sum;
}

Task<void> echo(Channel<long>::Receiver in, Channel<long>::Sender out) {
  // The loop ends when recv yields nothing because the sender closed, or when send fails because
  // the receiver is gone.
  while (auto message = co_await in.recv()) {
    if (!co_await out.send(*message)) break;
  }
}

Task<Result<long>> ping_pong(ThreadPool& pool, long rounds) {
  // Capacity 1 each way makes the two tasks alternate, one message in flight per direction.
  auto [to_echo, echo_in] = Channel<long>::create(1);
  auto [echo_out, back] = Channel<long>::create(1);
  auto echoing = spawn(pool, echo(std::move(echo_in), std::move(echo_out)));
  if (!echoing) co_return std::unexpected(std::move(echoing).error());
  long sum = 0;
  for (long i = 0; i < rounds; ++i) {
    if (!co_await to_echo.send(i)) co_return internal_error("echo ended early");
    auto reply = co_await back.recv();
    if (!reply) co_return internal_error("echo ended early");
    sum += *reply;
  }
  { auto closing = std::move(to_echo); }
  (void)co_await std::move(*echoing);
  // The sum of 0 through rounds-1, e.g. 4999950000 for 100000 rounds.
  co_return sum;
}

// Runs `make()` through block_on from a pool task, so both ends of each exchange are on the pool.
template <class Make>
Result<long> on_pool(ThreadPool& pool, Make make) {
  // This outer task only spawns and awaits; make() runs on the pool, and its result, a spawn error
  // included, is returned unchanged.
  return block_on([&]() -> Task<Result<long>> {
    auto handle = spawn(pool, make());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await std::move(*handle);
  }());
}

void report(const char* what, size_t workers, Clock::duration elapsed, long count) {
  std::printf("%-44s workers=%-2zu %10.0f ns/op  (%ld ops)\n", what, workers,
              nanoseconds_per(elapsed, count), count);
}

int run() {
  std::vector<size_t> sizes{2};
  // 2 workers are always measured, plus the machine's parallelism when it differs, e.g. {2, 8}.
  if (available_parallelism() != 2) sizes.push_back(available_parallelism());
  constexpr long kTasks = 200'000;
  constexpr long kRounds = 100'000;
  {
    auto start = Clock::now();
    // Ten times the count because each inline await is cheap; workers is reported as 0 since no
    // pool is used.
    auto sum = block_on(inline_awaits(kTasks * 10));
    if (!sum) return 1;
    report("inline co_await of a finished task", 0, Clock::now() - start, kTasks * 10);
  }
  for (size_t workers : sizes) {
    auto pool = ThreadPool::create(workers);
    if (!pool) return 1;
    ThreadPool& p = **pool;
    auto start = Clock::now();
    // Any failed run makes the program exit 1 with the remaining figures unprinted.
    if (!on_pool(p, [&] { return spawn_and_await_each(p, kTasks); })) return 1;
    report("spawn + await, one at a time (from pool)", workers, Clock::now() - start, kTasks);

    start = Clock::now();
    // Here the awaiting side runs on block_on's thread, not the pool; the figure is still per
    // operation over kTasks / 4.
    if (!block_on(spawn_and_await_each(p, kTasks / 4))) return 1;
    report("spawn + await, one at a time (block_on)", workers, Clock::now() - start, kTasks / 4);

    start = Clock::now();
    if (!on_pool(p, [&] { return spawn_all_then_await(p, kTasks); })) return 1;
    report("spawn all, then await all", workers, Clock::now() - start, kTasks);

    start = Clock::now();
    if (!on_pool(p, [&] { return ping_pong(p, kRounds); })) return 1;
    report("channel ping-pong round trip", workers, Clock::now() - start, kRounds);
  }
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() { return zanbrel::run(); }
