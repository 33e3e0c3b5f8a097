// How the pool hands work between workers: work kept back by a busy worker, bursts of tasks,
// and tasks that keep one worker busy handing work back and forth.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<ThreadPool> pool_of(size_t workers) {
  auto pool = ThreadPool::create(workers);
  EXPECT_TRUE(pool);
  return std::move(*pool);
}

// Ten seconds from now: how long a busy task below keeps its worker at most.
Clock::time_point give_up_time() { return Clock::now() + std::chrono::seconds(10); }

// Holds the calling worker until `done` says so or it gives up; true when `done` said so.
template <class Done>
bool hold_worker_until(Done done) {
  const auto until = give_up_time();
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(RuntimePool, TaskSpawnedByABusyTaskStartsOnAnotherWorker) {
  std::atomic<bool> child_ran{false};
  auto child = [&]() -> Task<void> {
    child_ran = true;
    co_return;
  };
  // Declared after what its tasks use, so that it drains them before those go.
  auto pool = pool_of(2);
  auto parent = [&]() -> Task<bool> {
    if (!pool->spawn(child())) co_return false;
    // The parent keeps its worker: the child must not wait for it.
    co_return hold_worker_until([&] { return child_ran.load(); });
  };
  auto saw_child = block_on(*pool, parent());
  ASSERT_TRUE(saw_child);
  EXPECT_TRUE(*saw_child);
}

TEST(RuntimePool, BurstOfTasksRunsOnEveryWorkerAtOnce) {
  constexpr size_t kWorkers = 4;
  std::atomic<size_t> arrived{0};
  std::atomic<size_t> met{0};
  AsyncEvent all_done;
  auto meet = [&]() -> Task<void> {
    arrived.fetch_add(1);
    // Only when all tasks run at the same time do they all get past this point.
    if (hold_worker_until([&] { return arrived.load() == kWorkers; }) &&
        met.fetch_add(1) + 1 == kWorkers) {
      all_done.set();
    }
    co_return;
  };
  auto pool = pool_of(kWorkers);
  for (size_t i = 0; i < kWorkers; ++i) ASSERT_TRUE(pool->spawn(meet()));
  ASSERT_TRUE(block_on([&]() -> Task<void> { co_await all_done.wait(); }()));
  EXPECT_EQ(met.load(), kWorkers);
}

Task<bool> yield_until(const std::atomic<bool>& flag) {
  for (const auto until = give_up_time(); !flag && Clock::now() < until;) co_await yield_now();
  co_return flag.load();
}

Task<void> echo(Channel<int>::Receiver inbox, Channel<int>::Sender out) {
  while (auto value = co_await inbox.recv()) {
    if (!co_await out.send(*value)) break;
  }
}

Task<bool> ping_until(const std::atomic<bool>& flag, Channel<int>::Sender out,
                      Channel<int>::Receiver inbox) {
  for (const auto until = give_up_time(); !flag && Clock::now() < until;) {
    if (!co_await out.send(1)) co_return false;
    if (!co_await inbox.recv()) co_return false;
  }
  co_return flag.load();
}

// A task that gives way, or two tasks handing a message back and forth, on the only worker:
// a task queued behind them must still get its turn.
TEST(RuntimePool, QueuedTaskGetsItsTurnOnASingleWorker) {
  enum class Busy { Yielding, PingPong };
  for (Busy busy : {Busy::Yielding, Busy::PingPong}) {
    SCOPED_TRACE(busy == Busy::Yielding ? "yielding" : "ping-pong");
    std::atomic<bool> waiter_ran{false};
    auto waiter = [&]() -> Task<void> {
      waiter_ran = true;
      co_return;
    };
    auto pool = pool_of(1);
    Result<JoinHandle<bool>> busy_task = internal_error("not started");
    if (busy == Busy::Yielding) {
      busy_task = spawn(*pool, yield_until(waiter_ran));
    } else {
      auto [to_echo, echo_inbox] = Channel<int>::create(1);
      auto [to_ping, ping_inbox] = Channel<int>::create(1);
      ASSERT_TRUE(pool->spawn(echo(std::move(echo_inbox), std::move(to_ping))));
      busy_task = spawn(*pool, ping_until(waiter_ran, std::move(to_echo), std::move(ping_inbox)));
    }
    ASSERT_TRUE(busy_task);
    // Queued while the busy task already has the worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(pool->spawn(waiter()));
    auto outcome = block_on([&]() -> Task<Result<bool>> {
      Result<bool> joined = co_await std::move(*busy_task);
      co_return joined;
    }());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
  }
}

}  // namespace
}  // namespace zanbrel
