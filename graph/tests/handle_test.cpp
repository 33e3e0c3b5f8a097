// The progress handle: how state updates and progress reports combine per node, sharing between
// copies, concurrent writers, and the poisoned lock.
#include "graph/src/handle.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using Step = std::function<Result<void>(const Handle&, u128)>;

// Builds a step that sets the node's state outright. A state step keeps whatever progress was last
// reported, as the "state keeps the last progress" case shows.
Step state(NodeState s) {
  return [s](const Handle& h, u128 id) { return h.update_status_state(id, s); };
}
// Builds a step that reports progress. The value is stored as given, even 37.5, with no clamping
// to 0..1. A report on a new or Pending node also moves it to Running, while a Done node stays
// Done.
Step progress(float p) {
  return [p](const Handle& h, u128 id) { return h.update_status_percent_done(id, p); };
}

// Differs from the cases' node id in both halves, so the combined update's second target never
// lands on the node under test or on the id probed at the end of each case.
const u128 kNextNode = make_u128(0xbeef, 7);
// Marks the given node Done and kNextNode Running in one call; the cases check the first effect
// and the lines after the loop check the second.
Step done_and_start_next() {
  return [](const Handle& h, u128 id) { return h.update_status_done_and_running(id, kNextNode); };
}

// Each case applies its steps in order to one node on a fresh handle and compares the combined
// Status. For example, progress 0.5 then done-and-start-next yields {Done, 0.5}, because finishing
// keeps the last progress.
TEST(Handle, UpdatesCombinePerNode) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Status expected;
  };
  const Case cases[] = {
      {"state on a new node", {state(NodeState::Done)}, {NodeState::Done, std::nullopt}},
      {"progress on a new node", {progress(0.25f)}, {NodeState::Running, 0.25f}},
      {"running then done",
       {state(NodeState::Running), state(NodeState::Done)},
       {NodeState::Done, std::nullopt}},
      {"state keeps the last progress",
       {progress(0.5f), progress(0.75f), state(NodeState::Done)},
       {NodeState::Done, 0.75f}},
      {"late progress keeps done",
       {state(NodeState::Done), progress(0.9f)},
       {NodeState::Done, 0.9f}},
      {"progress starts a pending node",
       {state(NodeState::Pending), progress(0.1f)},
       {NodeState::Running, 0.1f}},
      {"progress is stored as given",
       {state(NodeState::Running), progress(37.5f)},
       {NodeState::Running, 37.5f}},
      // A runner going on from this node to the next marks both at once.
      {"done with the next node's start keeps progress",
       {progress(0.5f), done_and_start_next()},
       {NodeState::Done, 0.5f}},
  };
  for (const Case& c : cases) {
    Handle handle = Handle::create();
    const u128 id = make_u128(0xfeed, 42);
    // An ASSERT failing here ends the whole test, so no later case runs after a failed step.
    for (const Step& step : c.steps) ASSERT_TRUE(step(handle, id).has_value()) << c.name;
    // status has two layers: the Result fails only when the lock fails, and the optional inside is
    // empty for a node never written.
    auto got = handle.status(id);
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_TRUE(got->has_value()) << c.name;
    EXPECT_EQ(**got, c.expected) << c.name;
    // Only the node written has an entry; ids differing in the high half are other nodes.
    EXPECT_EQ(handle.status(make_u128(0xbeef, 42)).value(), std::nullopt) << c.name;
  }
  // The combined update also starts the next node.
  Handle handle = Handle::create();
  // Node 1 has no earlier record; kNextNode ends Running with no progress because nothing reported
  // any.
  ASSERT_TRUE(done_and_start_next()(handle, 1).has_value());
  EXPECT_EQ(handle.status(kNextNode).value(), (Status{NodeState::Running, std::nullopt}));
}

TEST(Handle, CopiesShareOneRecordAndNewHandlesStartEmpty) {
  Handle first = Handle::create();
  // A copy shares its source's record, so a write through the copy is read back through the
  // original.
  Handle copy = first;
  ASSERT_TRUE(copy.update_status_state(7, NodeState::Running).has_value());
  EXPECT_EQ(first.status(7).value(), (Status{NodeState::Running, std::nullopt}));
  EXPECT_TRUE(first.shares_with(copy));

  Handle other = Handle::create();
  EXPECT_FALSE(other.shares_with(first));
  // A handle made by create starts with no entries, even for ids another handle holds.
  EXPECT_EQ(other.status(7).value(), std::nullopt);
}

// Four threads each write 500 distinct nodes plus one node they all share. A lost update under
// contention would leave some node short of {Done, n}.
TEST(Handle, ConcurrentWritersLoseNoUpdate) {
  Handle handle = Handle::create();
  constexpr int kThreads = 4;
  constexpr int kNodes = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The handle is captured by value; copies share one record, so every thread writes the same
    // map.
    threads.emplace_back([handle, t] {
      for (int n = 0; n < kNodes; ++n) {
        const u128 id = make_u128(t, n);
        ASSERT_TRUE(handle.update_status_state(id, NodeState::Running).has_value());
        ASSERT_TRUE(handle.update_status_percent_done(id, float(n)).has_value());
        ASSERT_TRUE(handle.update_status_state(id, NodeState::Done).has_value());
        // Every thread also reports on one node they all share.
        ASSERT_TRUE(handle.update_status_percent_done(make_u128(99, 99), 1.0f).has_value());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kNodes; ++n) {
      ASSERT_EQ(handle.status(make_u128(t, n)).value(), (Status{NodeState::Done, float(n)}))
          << t << " " << n;
    }
  }
  // The shared node only ever gets progress reports, so it ends Running at 1.0 whichever thread
  // writes last.
  EXPECT_EQ(handle.status(make_u128(99, 99)).value(), (Status{NodeState::Running, 1.0f}));
}

TEST(Handle, APoisonedLockFailsEveryOperation) {
  Handle handle = Handle::create();
  ASSERT_TRUE(handle.update_status_state(1, NodeState::Running).has_value());
  Handle copy = handle;
  // Poisoning through one handle fails its copy too, since they share one record and lock. Reads
  // fail as well as all three kinds of update.
  handle.poison_for_testing();

  auto state_update = copy.update_status_state(1, NodeState::Done);
  ASSERT_FALSE(state_update.has_value());
  EXPECT_TRUE(state_update.error().is<errors::LockFailed>());
  EXPECT_TRUE(copy.update_status_done_and_running(1, 2).error().is<errors::LockFailed>());
  auto report = copy.update_status_percent_done(2, 0.5f);
  ASSERT_FALSE(report.has_value());
  EXPECT_TRUE(report.error().is<errors::LockFailed>());
  auto read = copy.status(1);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "Lock failed");
}

}  // namespace
}  // namespace zanbrel
