// Sleeping tasks: a sleep gives its worker back, sleepers wake in the order of their times, and
// an I/O thread that cannot be set up fails the sleep and the spawn that needed it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class T>
Task<Awaited<T>> joined(JoinHandle<T> handle) {
  co_return co_await std::move(handle);
}

// Coroutines keep their parameters in their frame (a lambda's captures would die with it).
Task<Result<void>> sleep_then_mark(std::atomic<bool>* sleeping, std::atomic<bool>* done) {
  *sleeping = true;
  Result<void> slept = co_await sleep_for(300ms);
  *done = true;
  co_return slept;
}

Task<bool> saw_done(const std::atomic<bool>* done) { co_return done->load(); }

TEST(Sleep, ASleepingTaskLeavesItsOnlyWorkerToOthers) {
  auto pool = ThreadPool::create(1);
  ASSERT_TRUE(pool);
  std::atomic<bool> sleeping{false};
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  auto sleeper = spawn(**pool, sleep_then_mark(&sleeping, &done));
  ASSERT_TRUE(sleeper);
  while (!sleeping) std::this_thread::sleep_for(1ms);
  // Were the worker held by the sleep, this task would only run once the sleeper had woken.
  auto other = spawn(**pool, saw_done(&done));
  ASSERT_TRUE(other);
  Result<bool> other_saw_done = block_on(joined(std::move(*other)));
  ASSERT_TRUE(other_saw_done);
  EXPECT_FALSE(*other_saw_done);
  Result<void> slept = block_on(joined(std::move(*sleeper)));
  ASSERT_TRUE(slept) << slept.error().message();
  EXPECT_TRUE(done);
  EXPECT_GE(Clock::now() - start, 300ms);
}

Task<Result<void>> sleep_and_note(Clock::time_point base, int ms, std::mutex* mutex,
                                  std::vector<int>* woken) {
  Result<void> slept = co_await sleep_until(base + std::chrono::milliseconds(ms));
  std::lock_guard lock(*mutex);
  woken->push_back(ms);
  co_return slept;
}

TEST(Sleep, SleepersWakeInTheOrderOfTheirTimes) {
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  std::mutex mutex;
  std::vector<int> woken;
  std::vector<JoinHandle<Result<void>>> handles;
  // One base time, so that when each task starts does not matter.
  const auto base = Clock::now();
  for (int ms : {900, 0, 600, 1200, -50, 300}) {
    auto handle = spawn(**pool, sleep_and_note(base, ms, &mutex, &woken));
    ASSERT_TRUE(handle);
    handles.push_back(std::move(*handle));
  }
  for (auto& handle : handles) {
    Result<void> slept = block_on(joined(std::move(handle)));
    EXPECT_TRUE(slept);
  }
  // The two sleeps whose time has already come may end in either order.
  ASSERT_EQ(woken.size(), 6u);
  EXPECT_EQ(std::min(woken[0], woken[1]), -50);
  EXPECT_EQ(std::max(woken[0], woken[1]), 0);
  EXPECT_EQ(std::vector<int>(woken.begin() + 2, woken.end()),
            (std::vector<int>{300, 600, 900, 1200}));
}

// Descriptors are refused from the lowest free one on, so the I/O thread's wake-up descriptor
// cannot be made. Checked in a fresh copy of the process, whose I/O thread has not started yet.
TEST(Sleep, AnIoThreadThatCannotStartFailsTheSleepAndTheSpawn) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' checks of dynamic types probe memory through a pipe, which cannot be made
  // while no descriptor is left: every such check would fail.
  GTEST_SKIP() << "needs descriptors to run out, which the sanitizer runtime cannot bear";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        rlimit normal{};
        ::getrlimit(RLIMIT_NOFILE, &normal);
        const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest_free);
        rlimit none_left = normal;
        none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
        ::setrlimit(RLIMIT_NOFILE, &none_left);
        Result<void> slept = block_on(sleep_for(1ms));
        ProcessOptions options;
        options.argv = {"/bin/true"};
        options.stdout_spec = options.stderr_spec = StdioSpec::inherit();
        Result<ChildProcess> child = ChildProcess::spawn(std::move(options));
        ::setrlimit(RLIMIT_NOFILE, &normal);
        // Once descriptors are there again, the next use starts it.
        Result<void> later = block_on(sleep_for(1ms));
        std::fprintf(stderr, "sleep: %s\nspawn: %s\n",
                     slept ? "slept" : slept.error().message().c_str(),
                     child ? "started" : child.error().message().c_str());
        std::_Exit(!slept && !child && later ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "sleep: Internal error: the runtime's I/O thread could not start: Too many open files\n"
      "spawn: Internal error: the runtime's I/O thread could not start: Too many open files\n");
}

}  // namespace
}  // namespace zanbrel
