// Tasks, spawning, join handles, block_on and pool lifetime, on a pool of 2 workers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

std::unique_ptr<ThreadPool> two_workers() {
  auto pool = ThreadPool::create(2);
  EXPECT_TRUE(pool);
  return std::move(*pool);
}

std::string internal_description(const Error& error) {
  auto* internal = error.get_if<errors::InternalUnexpected>();
  return internal ? internal->description : std::string("not InternalUnexpected: ") + error.name();
}

Task<int> answer() { co_return 42; }

Task<int> throws_runtime_error() {
  throw std::runtime_error("boom in task");
  co_return 0;
}

Task<Result<int>> halve_even(int value) {
  if (value % 2 != 0) co_return invalid_input("odd");
  co_return value / 2;
}

Task<Result<int>> quarter(int value) {
  auto halved = co_await halve_even(value);
  int half = ZB_CO_TRY(std::move(halved));
  auto quartered = co_await halve_even(half);
  ZB_CO_TRY_VOID(quartered);
  co_return *quartered;
}

TEST(RuntimeTask, BlockOnRunsATaskFromTheMainThread) {
  auto result = block_on(answer());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42);
}

TEST(RuntimeTask, ResultTasksPropagateErrorsThroughNestedAwaits) {
  auto good = block_on(quarter(12));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 3);
  auto bad = block_on(quarter(6));  // 6 -> 3, then odd
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<errors::InvalidInput>());
}

TEST(RuntimeTask, ExceptionBecomesErrorForTheAwaiter) {
  auto pool = two_workers();
  auto awaiter = [&]() -> Task<Result<int>> {
    auto nested = co_await throws_runtime_error();  // inline
    EXPECT_FALSE(nested);
    if (nested) co_return 0;
    EXPECT_EQ(internal_description(nested.error()), "boom in task");
    auto handle = spawn(*pool, throws_runtime_error());  // on the pool
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await std::move(*handle);
  };
  auto result = block_on(awaiter());
  ASSERT_FALSE(result);
  EXPECT_EQ(internal_description(result.error()), "boom in task");
  // The worker that ran the failing task is still serving.
  auto after = block_on([&]() -> Task<Result<int>> {
    auto handle = spawn(*pool, answer());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await std::move(*handle);
  }());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, 42);
}

// A long loop of tasks that finish synchronously would overflow the stack without symmetric
// transfer: each completion would resume its awaiter one frame deeper.
TEST(RuntimeTask, SynchronousCompletionDoesNotGrowTheStack) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer instrumentation rules out the tail call symmetric transfer needs";
#endif
  auto loop = []() -> Task<long> {
    long sum = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      auto value = co_await answer();
      sum += value ? *value : 0;
    }
    co_return sum;
  };
  auto result = block_on(loop());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 42'000'000L);
}

Task<Result<int>> nest(ThreadPool& pool, int depth) {
  if (depth == 0) co_return 0;
  auto handle = spawn(pool, nest(pool, depth - 1));
  if (!handle) co_return std::unexpected(std::move(handle).error());
  auto below = co_await std::move(*handle);
  if (!below) co_return std::unexpected(std::move(below).error());
  co_return *below + 1;
}

// Every level waits for the level below while holding no worker; with 2 workers a blocking
// wait would deadlock at the third level.
TEST(RuntimeTask, NestedSpawnedTasksFiftyLevelsDeepComplete) {
  auto pool = two_workers();
  auto result = block_on(*pool, nest(*pool, 50));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 50);
}

TEST(RuntimeTask, DroppedJoinHandlesStillRunTheirTasks) {
  auto pool = two_workers();
  constexpr int kTasks = 20;
  std::atomic<int> finished{0};
  AsyncEvent all_done;
  auto work = [&]() -> Task<void> {
    co_await yield_now();
    if (finished.fetch_add(1) + 1 == kTasks) all_done.set();
  };
  for (int i = 0; i < kTasks; ++i) {
    auto handle = spawn(*pool, work());
    ASSERT_TRUE(handle);
  }  // each handle dropped here, most before their task ran
  ASSERT_TRUE(block_on([&]() -> Task<void> { co_await all_done.wait(); }()));
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(RuntimeTask, FireAndForgetThroughTheSpawnerInterface) {
  auto pool = two_workers();
  SpawnerContext& spawner = *pool;
  AsyncEvent done;
  // A spawned coroutine outlives the statement, so it takes what it needs as parameters.
  auto signal = [](AsyncEvent& event) -> Task<void> {
    event.set();
    co_return;
  };
  ASSERT_TRUE(spawner.spawn(signal(done)));
  ASSERT_TRUE(block_on([&]() -> Task<void> { co_await done.wait(); }()));
}

TEST(RuntimeTask, ShutdownPoolRefusesNewTasks) {
  auto pool = two_workers();
  pool->shutdown();
  auto handle = spawn(*pool, answer());
  ASSERT_FALSE(handle);
  EXPECT_EQ(internal_description(handle.error()), "Executor is shutdown");
  auto detached = pool->spawn([]() -> Task<void> { co_return; }());
  ASSERT_FALSE(detached);
  EXPECT_EQ(internal_description(detached.error()), "Executor is shutdown");
}

TEST(RuntimeTask, BlockOnFromAWorkerIsRefusedInsteadOfDeadlocking) {
  auto pool = two_workers();
  auto inner = [&]() -> Task<Result<int>> { co_return block_on(*pool, answer()); };
  auto result = block_on([&]() -> Task<Result<int>> {
    auto handle = spawn(*pool, inner());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await std::move(*handle);
  }());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<errors::InternalUnexpected>());
}

TEST(RuntimeTask, AwaitingAJoinHandleTwiceIsAnError) {
  auto pool = two_workers();
  auto result = block_on([&]() -> Task<Result<int>> {
    auto handle = spawn(*pool, answer());
    if (!handle) co_return std::unexpected(std::move(handle).error());
    auto first = co_await std::move(*handle);
    EXPECT_TRUE(first);
    co_return co_await std::move(*handle);
  }());
  ASSERT_FALSE(result);
  EXPECT_EQ(internal_description(result.error()), "join handle awaited twice");
}

// The last owner of a pool can be a task running on that pool; destroying the pool there
// must neither join the worker with itself nor free state the worker still uses.
TEST(RuntimeTask, PoolReleasedFromItsOwnWorker) {
  std::shared_ptr<ThreadPool> pool = two_workers();
  AsyncEvent started;
  auto last_owner = [](std::shared_ptr<ThreadPool> owned, AsyncEvent& signal) -> Task<void> {
    signal.set();
    co_await yield_now();
    owned.reset();
  };
  ASSERT_TRUE(pool->spawn(last_owner(pool, started)));
  ASSERT_TRUE(block_on([&]() -> Task<void> { co_await started.wait(); }()));
  pool.reset();  // the task may now hold the only reference
}

}  // namespace
}  // namespace zanbrel
