// Repeated mixed workloads on a 2-worker pool, to shake out races between wakers and waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

// Runs 150 rounds in which 24 tasks on two workers wait on one event, share a semaphore of two
// permits, report over a bounded channel and a one-shot each, and are joined, all at once. Round
// holds the state every worker of a round shares by reference: the permits, the start event, a
// count of current permit holders and a flag set when a third holder appears. one_round spawns the
// workers before it sets the event, then drains the channel, the one-shots and the join handles in
// that order, summing every value. The test checks each round's sum against a closed form and that
// the flag stayed clear.
struct Round {
  AsyncSemaphore permits{2};
  AsyncEvent go;
  std::atomic<int> holders{0};
  std::atomic<bool> over_limit{false};
};

// Waits for the start signal, takes a permit, reports over a channel and through a one-shot.
Task<Result<int>> worker(Round& round, Channel<int>::Sender results, OneShot<int>::Sender echo,
                         int id) {
  co_await round.go.wait();
  auto permit = co_await round.permits.acquire();
  // fetch_add returns the count before this task joined, so a value of 2 or more means two others
  // already hold permits and three are inside at once.
  if (round.holders.fetch_add(1) >= 2) round.over_limit = true;
  co_await yield_now();
  round.holders.fetch_sub(1);
  permit.release();
  // A send that returns false means the receiver is gone; the task fails instead of counting its
  // message.
  if (!co_await results.send(id)) co_return internal_error("receiver gone");
  echo.send(id * 2);
  co_return id;
}

Task<Result<long>> one_round(ThreadPool& pool, Round& round, int tasks) {
  auto [sender, receiver] = Channel<int>::create(1);
  std::vector<JoinHandle<Result<int>>> handles;
  std::vector<OneShot<int>::Receiver> echoes;
  for (int id = 0; id < tasks; ++id) {
    auto [echo_sender, echo_receiver] = OneShot<int>::create();
    auto handle = spawn(pool, worker(round, sender, std::move(echo_sender), id));
    if (!handle) co_return std::unexpected(std::move(handle).error());
    handles.push_back(std::move(*handle));
    echoes.push_back(std::move(echo_receiver));
  }
  { auto dropped = std::move(sender); }
  // Set only after every spawn, so all 24 tasks compete for the permits together.
  round.go.set();
  long sum = 0;
  while (auto message = co_await receiver.recv()) sum += *message;
  for (auto& echo : echoes) {
    // An empty result here means the one-shot's sender was dropped without sending.
    auto doubled = co_await echo;
    if (!doubled) co_return internal_error("echo missing");
    sum += *doubled;
  }
  for (auto& handle : handles) {
    auto outcome = co_await std::move(handle);
    if (!outcome) co_return std::unexpected(std::move(outcome).error());
    sum += *outcome;
  }
  co_return sum;
}

TEST(RuntimeStress, ManyRoundsOfMixedWaiting) {
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  constexpr int kTasks = 24;
  // Each id comes back as itself on the channel, doubled on the one-shot and as itself from the
  // join: ids 0 to 23 sum to 276, so 4 × 276 = 1104.
  constexpr long kExpected = 4L * (kTasks * (kTasks - 1) / 2);  // id + 2 id + id
  for (int i = 0; i < 150; ++i) {
    // A fresh Round each time, so permits, event and counters start over; the workers hold it by
    // reference, and block_on keeps it alive until the round ends.
    Round round;
    auto sum = block_on(one_round(**pool, round, kTasks));
    ASSERT_TRUE(sum) << "round " << i << ": " << sum.error().message();
    ASSERT_EQ(*sum, kExpected) << "round " << i;
    ASSERT_FALSE(round.over_limit.load()) << "round " << i;
  }
}

}  // namespace
}  // namespace zanbrel
