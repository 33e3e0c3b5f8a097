#include "kit/src/runtime/fd_wait.hpp"

#include <poll.h>

#include <memory>

#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/reactor.hpp"

namespace zanbrel {

namespace {

using detail::Reactor;

// One wait: the descriptor's registration and the deadline's timer, whichever comes first ends
// it and removes the other. Only the I/O thread touches it.
struct FdWait {
  explicit FdWait(Completion<short> d) : done(std::move(d)) {}
  Completion<short> done;
  detail::WatchId watch = 0;
  detail::TimerId timer = 0;
  bool ended = false;
};

void end_wait(Reactor& reactor, FdWait& wait, short seen) {
  if (wait.ended) return;
  wait.ended = true;
  reactor.unwatch(wait.watch);
  reactor.cancel_timer(wait.timer);
  wait.done(seen);
}

// On the I/O thread, so that both registrations exist before either can fire.
void begin_wait(Reactor& reactor, int fd, short events, Reactor::Clock::time_point deadline,
                Completion<short> done) {
  auto wait = std::make_shared<FdWait>(std::move(done));
  wait->watch = reactor.watch(fd, events, [&reactor, wait](detail::WatchId, short seen) {
    end_wait(reactor, *wait, seen);
  });
  wait->timer = reactor.add_timer(deadline, [&reactor, wait] { end_wait(reactor, *wait, 0); });
}

}  // namespace

Task<Result<short>> wait_for_fd(int fd, short events,
                                std::chrono::steady_clock::time_point deadline) {
  Reactor* reactor = ZB_CO_TRY(Reactor::shared());
  Result<short> seen = co_await await_callback<short>([&](Completion<short> done) {
    reactor->post([reactor, fd, events, deadline, done = std::move(done)]() mutable {
      begin_wait(*reactor, fd, events, deadline, std::move(done));
    });
  });
  co_return seen;
}

}  // namespace zanbrel
