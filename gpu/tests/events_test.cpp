// Completions: exactly once, on the event thread, from registrations on any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel::gpu::testing {
namespace {

using namespace std::chrono_literals;

// Counts completions per slot and remembers which threads ran them.
class Tally {
 public:
  // One counter per slot, all starting at zero; a slot's index is where a completion lands, so
  // each registration in a test uses its own index.
  explicit Tally(std::size_t slots) : counts_(slots, 0) {}

  // The completion captures this, so the Tally must outlive every completion made from it. Each
  // delivery updates all the state under one lock: it bumps its slot, keeps a described error if
  // the result failed, records the running thread, then raises the total and wakes any waiter.
  Completion<void> slot(std::size_t index) {
    return [this, index](GpuResult<void> result) {
      std::lock_guard lock(mutex_);
      ++counts_[index];
      if (!result) errors_.push_back(result.error().describe());
      threads_.insert(std::this_thread::get_id());
      ++total_;
      done_.notify_all();
    };
  }

  // Waits up to 60 s for the total to reach the given number and returns false on timeout. The
  // total counts deliveries, not distinct slots, so a duplicate could end the wait early; the
  // per-slot counts are what catch that.
  bool wait_for(std::size_t total) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, 60s, [&] { return total_ >= total; });
  }

  // Returns a copy taken under the lock, so the caller reads a consistent snapshot even if a late
  // delivery is still running.
  std::vector<int> counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<int> counts_;
  std::vector<std::string> errors_;
  std::set<std::thread::id> threads_;
  std::size_t total_ = 0;
};

using EventsTest = GpuTest;

// 4 threads of 6 give 24 slots, where slot = t * 6 + i (thread 2, step 3 is slot 15). Even steps
// map a buffer and odd steps register a work-done callback, so 12 completions of each kind arrive.
TEST_F(EventsTest, CompletionsRegisteredFromManyThreadsArriveOnceOnTheEventThread) {
  constexpr std::size_t threads = 4, per_thread = 6;
  Tally tally(threads * per_thread);
  std::vector<Buffer> buffers;
  for (std::size_t i = 0; i < threads * per_thread; ++i) {
    // All buffers are made on this thread before any registrar starts, so the vector never grows
    // while the registrars index into it.
    auto buffer =
        device().create_buffer({"mapped", 256, buffer_usage::map_read | buffer_usage::copy_dst});
    ASSERT_TRUE(buffer) << buffer.error().describe();
    buffers.push_back(std::move(*buffer));
  }
  std::vector<std::thread> registrars;
  std::set<std::thread::id> registrar_ids;
  for (std::size_t t = 0; t < threads; ++t) {
    registrars.emplace_back([&, t] {
      auto queue = device().queue();
      for (std::size_t i = 0; i < per_thread; ++i) {
        const std::size_t slot = t * per_thread + i;
        if (i % 2 == 0) {
          buffers[slot].map_read(0, 256, tally.slot(slot));
        } else {
          queue.on_submitted_work_done(tally.slot(slot));
        }
      }
    });
    // The id is read while the thread is still joinable; after join it would be the default id and
    // could not be compared.
    registrar_ids.insert(registrars.back().get_id());
  }
  // Joining first means every registration has been made before the wait starts.
  for (auto& registrar : registrars) registrar.join();
  ASSERT_TRUE(tally.wait_for(threads * per_thread));
  std::this_thread::sleep_for(50ms);  // a second delivery would show up here

  for (int count : tally.counts()) EXPECT_EQ(count, 1);
  // The streamed front() is evaluated only when the expectation fails, that is, when the list is
  // not empty.
  EXPECT_TRUE(tally.errors().empty()) << tally.errors().front();
  auto ids = tally.threads();
  ASSERT_EQ(ids.size(), 1u);  // one event thread
  EXPECT_NE(*ids.begin(), std::this_thread::get_id());
  // The one running thread must be neither the test thread nor any registrar.
  EXPECT_EQ(registrar_ids.count(*ids.begin()), 0u);
}

// The completion runs on the event thread and calls a blocking wait from there. The test expects
// an InvalidUse error to come back through the promise; if the wait hung instead, the 60 s timeout
// would fail the test.
TEST_F(EventsTest, BlockingInsideACompletionIsRefusedInsteadOfHanging) {
  auto queue = device().queue();
  std::promise<GpuResult<void>> inner;
  queue.on_submitted_work_done(
      [&](GpuResult<void>) { inner.set_value(queue.wait_for_submitted_work()); });
  auto future = inner.get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, GpuErrorKind::InvalidUse);
}

TEST_F(EventsTest, CompletionsMayCreateObjectsAndSeeTheirErrors) {
  auto queue = device().queue();
  std::promise<std::pair<bool, GpuErrorKind>> inner;
  queue.on_submitted_work_done([&](GpuResult<void>) {
    auto good = device().create_buffer({"inside", 16, buffer_usage::storage});
    auto bad = device().create_buffer(
        {"inside", device().limits().max_buffer_size + 4, buffer_usage::storage});
    // If the oversized buffer was created, Unknown is recorded, and the final check then fails.
    inner.set_value({good.has_value(), bad ? GpuErrorKind::Unknown : bad.error().kind});
  });
  auto future = inner.get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  auto [created, failure] = future.get();
  EXPECT_TRUE(created);
  EXPECT_TRUE(failure == GpuErrorKind::Validation || failure == GpuErrorKind::OutOfMemory);
}

// The buffer has only storage usage, so a blocking map must fail with MapFailed and give a
// message.
TEST_F(EventsTest, MappingABufferWithoutReadUsageFails) {
  GPU_ASSERT_OK(buffer, device().create_buffer({"not mappable", 64, buffer_usage::storage}));
  auto outcome = buffer.map_read_blocking();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind, GpuErrorKind::MapFailed);
  EXPECT_FALSE(outcome.error().message.empty());
}

// Uses its own connection rather than the fixture, so everything it holds is released at the end
// of the block while the map is still pending. fetch_add returns the previous value, so only the
// first call fulfils the promise, and a second call still shows up in the count.
TEST(EventShutdownTest, PendingWorkCompletesOnceWhenEverythingIsReleased) {
  std::atomic<int> calls{0};
  std::promise<void> called;
  {
    auto connection = connect_blocking();
    ASSERT_TRUE(connection) << connection.error().describe();
    auto buffer = connection->device.create_buffer({"mapped", 64, buffer_usage::map_read});
    ASSERT_TRUE(buffer) << buffer.error().describe();
    buffer->map_read(0, 64, [&](GpuResult<void>) {
      if (calls.fetch_add(1) == 0) called.set_value();
    });
    // Everything, the instance included, is released here with the mapping in flight.
  }
  ASSERT_EQ(called.get_future().wait_for(60s), std::future_status::ready);
  // Leaves time for a late second call before the count is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace zanbrel::gpu::testing
