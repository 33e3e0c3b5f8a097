// The I/O thread's descriptor registry: readiness goes only to the registration that was polled,
// never to one made since on a descriptor number that was closed and reused; and waiting for a
// descriptor from a task yields what the poll saw, or nothing once its deadline has passed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "kit/src/runtime/fd_wait.hpp"
#include "kit/src/runtime/reactor.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using detail::Reactor;
using detail::WatchId;
using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void put_byte() const { EXPECT_EQ(::write(write, "x", 1), 1); }
};

// Runs `work` on the I/O thread and returns once it has run: after the turn under way ended.
void on_io_thread(Reactor& reactor, std::function<void()> work) {
  std::promise<void> ran;
  reactor.post([&] {
    work();
    ran.set_value();
  });
  ran.get_future().wait();
}

TEST(ReactorRegistry, ReadinessNeverReachesADescriptorReusedSinceThePoll) {
  Reactor* reactor = *Reactor::shared();
  // Both readable, both registered in one turn, so one poll sees both. The trigger is older and
  // runs first: it replaces the first pipe's read end, number and all, with an empty pipe's and
  // watches that; the poll saw the old one readable.
  Pipe first, trigger, fresh;
  first.put_byte();
  trigger.put_byte();
  std::mutex mutex;
  std::vector<std::string> calls;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    calls.push_back(what);
  };
  std::promise<short> reused_seen;
  WatchId first_watch = 0;
  on_io_thread(*reactor, [&] {
    reactor->watch(trigger.read, POLLIN, [&](WatchId self, short) {
      note("trigger");
      reactor->unwatch(self);
      reactor->unwatch(first_watch);
      ASSERT_EQ(::dup3(fresh.read, first.read, O_CLOEXEC), first.read);
      reactor->watch(first.read, POLLIN, [&](WatchId self_again, short seen) {
        note("reused");
        reactor->unwatch(self_again);
        reused_seen.set_value(seen);
      });
    });
    first_watch = reactor->watch(first.read, POLLIN, [&](WatchId, short) { note("first"); });
  });
  // Two more turns at least: the one that polled both, and one after it.
  on_io_thread(*reactor, [] {});
  on_io_thread(*reactor, [] {});
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, std::vector<std::string>{"trigger"});
  }
  // Readiness of its own reaches it.
  fresh.put_byte();
  auto seen = reused_seen.get_future();
  ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(seen.get(), POLLIN);
}

Task<Result<short>> wait_for(int fd, short events, std::chrono::milliseconds limit) {
  Result<short> seen = co_await wait_for_fd(fd, events, Clock::now() + limit);
  co_return seen;
}

TEST(FdWait, YieldsWhatThePollSawOrNothingAtTheDeadline) {
  Pipe writable, empty, reader_gone, writer_gone;
  ::close(std::exchange(reader_gone.read, -1));
  ::close(std::exchange(writer_gone.write, -1));
  struct Case {
    const char* what;
    int fd;
    short events;
    short seen;
  };
  const Case cases[] = {
      {"room to write", writable.write, POLLOUT, POLLOUT},
      {"nothing to read", empty.read, POLLIN, 0},
      {"its reader gone", reader_gone.write, POLLOUT, POLLOUT | POLLERR},
      {"its writer gone", writer_gone.read, POLLIN, POLLHUP},
  };
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  for (const Case& c : cases) {
    const auto start = Clock::now();
    auto waiting = spawn(**pool, wait_for(c.fd, c.events, 200ms));
    ASSERT_TRUE(waiting);
    auto join = [](JoinHandle<Result<short>> h) -> Task<Result<short>> {
      co_return co_await std::move(h);
    };
    Result<short> seen = block_on(join(std::move(*waiting)));
    ASSERT_TRUE(seen) << c.what << ": " << seen.error().message();
    EXPECT_EQ(*seen, c.seen) << c.what;
    if (c.seen == 0) {
      EXPECT_GE(Clock::now() - start, 200ms) << c.what;
    }
  }
}

}  // namespace
}  // namespace zanbrel
