// Semaphore, channels, one-shots, events and the callback bridge, on a pool of 2 workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;

// Tests of the semaphore, channels, one-shots, the event and the callback bridge, most running
// their tasks on a pool of two workers. Tasks get their shared state as parameters, which the
// coroutine frame keeps, and the test thread waits on join handles through block_on, so the locals
// they point to outlive them. Several tests wait or sleep until tasks have parked before they act,
// since what they check is how parked tasks are woken.
std::unique_ptr<ThreadPool> two_workers() {
  auto pool = ThreadPool::create(2);
  EXPECT_TRUE(pool);
  return std::move(*pool);
}

// Spawns every task and awaits them all; the first failure to spawn or the first task error wins.
template <class T>
Task<Result<void>> join_all(ThreadPool& pool, std::vector<Task<T>> tasks) {
  // Every task is spawned before any is awaited, so they run side by side; an early return drops
  // the handles not yet awaited.
  std::vector<JoinHandle<T>> handles;
  for (auto& task : tasks) {
    auto handle = spawn(pool, std::move(task));
    if (!handle) co_return std::unexpected(std::move(handle).error());
    handles.push_back(std::move(*handle));
  }
  for (auto& handle : handles) {
    auto outcome = co_await std::move(handle);
    if (!outcome) co_return std::unexpected(std::move(outcome).error());
  }
  co_return Result<void>{};
}

// Polls every millisecond for about ten seconds, then fails the test if the condition still does
// not hold.
void wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 10'000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(condition());
}

struct HolderCount {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
};

Task<void> hold_permit(AsyncSemaphore& semaphore, HolderCount& count) {
  auto permit = co_await semaphore.acquire();
  int now = count.now.fetch_add(1) + 1;
  int most = count.most.load();
  // On failure compare_exchange_weak reloads most, so the loop stops once another task stored a
  // value at least as large: now 3 against most 2 stores 3.
  while (now > most && !count.most.compare_exchange_weak(most, now)) {
  }
  co_await yield_now();  // keep the permit across a suspension so holders overlap
  co_await yield_now();
  count.now.fetch_sub(1);
  count.done.fetch_add(1);
}

TEST(RuntimeSemaphore, HundredTasksNeverExceedThreePermits) {
  auto pool = two_workers();
  AsyncSemaphore semaphore(3);
  HolderCount count;
  std::vector<Task<void>> tasks;
  for (int i = 0; i < 100; ++i) tasks.push_back(hold_permit(semaphore, count));
  ASSERT_TRUE(block_on(join_all(*pool, std::move(tasks))));
  EXPECT_EQ(count.done.load(), 100);
  // At most three holders proves the limit; at least two shows that holders did overlap across the
  // yields.
  EXPECT_LE(count.most.load(), 3);
  EXPECT_GE(count.most.load(), 2);
  // Every permit came back when its holder's scope ended.
  EXPECT_EQ(semaphore.available_permits(), 3u);
}

Task<void> record_order(AsyncSemaphore& semaphore, std::mutex& mutex, std::vector<int>& order,
                        int id) {
  auto permit = co_await semaphore.acquire();
  std::lock_guard lock(mutex);
  order.push_back(id);
}

TEST(RuntimeSemaphore, WaitersAreServedInArrivalOrderWithoutHoldingWorkers) {
  auto pool = two_workers();
  AsyncSemaphore semaphore(1);
  // Taking the only permit first makes every spawned task wait.
  auto held = semaphore.try_acquire();
  ASSERT_TRUE(held);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<JoinHandle<void>> handles;
  for (int id = 0; id < 5; ++id) {
    auto handle = spawn(*pool, record_order(semaphore, mutex, order, id));
    ASSERT_TRUE(handle);
    handles.push_back(std::move(*handle));
    // Each task is queued before the next is spawned, which fixes the arrival order 0 to 4.
    wait_until([&] { return semaphore.waiting() == static_cast<size_t>(id + 1); });
  }
  // Five waiters on two workers: the workers are free, so other work still runs.
  auto other = block_on(*pool, []() -> Task<int> { co_return 7; }());
  ASSERT_TRUE(other);
  held->release();  // passes straight to the first waiter, then down the queue
  for (auto& handle : handles) {
    ASSERT_TRUE(block_on([&]() -> Task<Result<void>> { co_return co_await std::move(handle); }()));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

Task<void> send_one(Channel<int>::Sender sender, int value) {
  bool delivered = co_await sender.send(value);
  EXPECT_TRUE(delivered);
}

TEST(RuntimeChannel, FanInFromManyTasksDeliversEveryMessage) {
  auto pool = two_workers();
  constexpr int kSenders = 200;
  auto [sender, receiver] = Channel<int>::create(1);
  // Each task gets its own copy of the sender and is spawned without a join handle.
  for (int i = 0; i < kSenders; ++i) ASSERT_TRUE(pool->spawn(send_one(sender, i)));
  { auto dropped = std::move(sender); }  // the channel closes once every task has sent
  auto collect = [](Channel<int>::Receiver& from) -> Task<std::vector<int>> {
    std::vector<int> got;
    while (auto message = co_await from.recv()) got.push_back(*message);
    co_return got;
  };
  auto got = block_on(collect(receiver));
  ASSERT_TRUE(got);
  // Senders finish in no fixed order, so only the set of values is compared.
  std::sort(got->begin(), got->end());
  std::vector<int> expected(kSenders);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(*got, expected);
}

// Each sender may go one message beyond the buffer, so one message per sender never waits;
// only a sender's extra messages can meet a full channel, until the queue drains.
TEST(RuntimeChannel, EverySenderDeliversOneMessageWithoutWaiting) {
  auto [first, receiver] = Channel<int>::create(1);
  // Nine copies plus the original make ten senders.
  std::vector<Channel<int>::Sender> senders(9, first);
  senders.push_back(std::move(first));
  // Ten sends succeed on a one-slot buffer, one beyond the buffer for each sender.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(senders[i].try_send(int{i}), SendStatus::Sent) << i;
  senders.pop_back();  // a sender gone after sending keeps its message in the queue
  int extra = 10;
  // This sender has used its extra slot and the queue is full, so it is refused.
  EXPECT_EQ(senders[1].try_send(std::move(extra)), SendStatus::Full);
  EXPECT_EQ(extra, 10) << "a refused message stays with the caller";
  std::vector<int> drained;
  while (auto message = receiver.try_recv()) drained.push_back(*message);
  EXPECT_EQ(drained, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The drained queue has room again.
  EXPECT_EQ(senders[1].try_send(std::move(extra)), SendStatus::Sent);
  { auto gone = std::move(receiver); }
  // With the receiver gone a send reports Closed.
  EXPECT_EQ(senders[2].try_send(int{11}), SendStatus::Closed);
}

TEST(RuntimeChannel, FullSenderWaitsForRoomAndLearnsWhenReceiverLeaves) {
  auto pool = two_workers();
  // A zero buffer with one sender leaves room for exactly one message.
  auto [sender, receiver] = Channel<int>::create(0);
  auto send_three = [](Channel<int>::Sender to) -> Task<std::vector<bool>> {
    std::vector<bool> delivered;
    for (int i = 0; i < 3; ++i) delivered.push_back(co_await to.send(i));
    co_return delivered;
  };
  auto handle = spawn(*pool, send_three(std::move(sender)));
  ASSERT_TRUE(handle);
  // Capacity is one (no buffer, one sender): the second send waits until we take the first.
  auto first =
      block_on([&]() -> Task<std::optional<int>> { co_return co_await receiver.recv(); }());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::optional<int>(0));
  std::this_thread::sleep_for(20ms);    // usually long enough for the third send to park
  { auto gone = std::move(receiver); }  // the parked third send is told the receiver left
  auto delivered = block_on(
      [&]() -> Task<Result<std::vector<bool>>> { co_return co_await std::move(*handle); }());
  ASSERT_TRUE(delivered);
  ASSERT_EQ(delivered->size(), 3u);
  // The first send had room; the last was parked or started after the receiver left, so it reports
  // failure.
  EXPECT_TRUE((*delivered)[0]);
  EXPECT_FALSE((*delivered)[2]);
}

TEST(RuntimeOneShot, DeliversAValueOrNothingWhenTheSenderIsDropped) {
  auto pool = two_workers();
  auto [sender, receiver] = OneShot<std::string>::create();
  // A plain thread, not a worker, fills the one-shot; send reports true because the receiver is
  // still there.
  std::thread producer([s = std::move(sender)]() mutable {
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(s.send("hello"));
  });
  auto got = block_on([&]() -> Task<std::optional<std::string>> { co_return co_await receiver; }());
  producer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::optional<std::string>("hello"));

  auto [unsent, waiting] = OneShot<int>::create();
  std::thread dropper([s = std::move(unsent)]() mutable {
    std::this_thread::sleep_for(5ms);
    // The moved-into local dies at the end of the lambda, dropping the sender unsent, so the
    // receiver gets an empty optional.
    auto gone = std::move(s);
  });
  auto nothing = block_on([&]() -> Task<std::optional<int>> { co_return co_await waiting; }());
  dropper.join();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
}

Task<void> wait_and_count(AsyncEvent& event, std::atomic<int>& woken) {
  co_await event.wait();
  woken.fetch_add(1);
}

TEST(RuntimeEvent, SetOnceWakesEveryWaiterAndLaterWaitsPassAtOnce) {
  auto pool = two_workers();
  AsyncEvent event;
  std::atomic<int> woken{0};
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < 10; ++i) {
    auto handle = spawn(*pool, wait_and_count(event, woken));
    ASSERT_TRUE(handle);
    handles.push_back(std::move(*handle));
  }
  // Gives the ten tasks time to park on the event before it is set.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(woken.load(), 0);
  event.set();
  // A second set changes nothing.
  event.set();
  for (auto& handle : handles) {
    ASSERT_TRUE(block_on([&]() -> Task<Result<void>> { co_return co_await std::move(handle); }()));
  }
  EXPECT_EQ(woken.load(), 10);
  // Once set, a new wait passes at once.
  ASSERT_TRUE(block_on(wait_and_count(event, woken)));
  EXPECT_EQ(woken.load(), 11);
}

// Shaped like a GPU completion: the reply arrives as std::expected on another thread.
using Reply = std::expected<int, std::string>;

Task<Result<Reply>> request_from_thread(ThreadPool& pool, std::thread& caller, bool& on_worker) {
  // The start function receives the completion and hands it to a thread it creates; the thread is
  // stored through the reference so the test can join it.
  auto reply = co_await await_callback<Reply>([&](std::move_only_function<void(Reply)> done) {
    caller = std::thread([done = std::move(done)]() mutable {
      std::this_thread::sleep_for(2ms);
      done(Reply(99));
    });
  });
  // Checked after resuming: the task must be back on a pool worker, not on the thread that called
  // back.
  on_worker = pool.on_worker_thread();
  co_return reply;
}

TEST(RuntimeCallback, ResumesOnThePoolWhenAForeignThreadCallsBack) {
  auto pool = two_workers();
  std::thread caller;
  bool on_worker = false;
  auto result = block_on([&]() -> Task<Result<Reply>> {
    auto handle = spawn(*pool, request_from_thread(*pool, caller, on_worker));
    if (!handle) co_return std::unexpected(std::move(handle).error());
    co_return co_await std::move(*handle);
  }());
  caller.join();
  ASSERT_TRUE(result);
  // The outer Result holds the Reply, itself an expected holding 99.
  EXPECT_EQ(**result, 99);
  EXPECT_TRUE(on_worker);
}

TEST(RuntimeCallback, ImmediateCallDroppedCallbackAndThrowingStart) {
  auto immediate = block_on([]() -> Task<Result<int>> {
    // A completion called inside the start function gives its value without waiting.
    co_return co_await await_callback<int>([](Completion<int> done) { done(5); });
  }());
  ASSERT_TRUE(immediate);
  EXPECT_EQ(*immediate, 5);

  auto dropped = block_on([]() -> Task<Result<int>> {
    // A completion dropped without being called becomes an InternalUnexpected error, not a hang.
    co_return co_await await_callback<int>([](Completion<int>) {});
  }());
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().is<errors::InternalUnexpected>());

  auto thrown = block_on([]() -> Task<Result<int>> {
    // An exception from the start function becomes an InternalUnexpected error whose description
    // is the exception's message.
    co_return co_await await_callback<int>(
        [](Completion<int>&&) { throw std::runtime_error("start failed"); });
  }());
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().get_if<errors::InternalUnexpected>()->description, "start failed");
}

}  // namespace
}  // namespace zanbrel
