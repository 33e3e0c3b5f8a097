#include "kit/src/runtime/fd_wait.hpp"

#include <poll.h>

#include <memory>
#include <vector>

#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/reactor.hpp"

namespace zanbrel {

namespace {

// Every task waiting for a descriptor, as the reactor's thread watches them. Guarded by the
// reactor's mutex.
class FdWaitSource final : public detail::ReactorSource {
 public:
  struct Waiter {
    int fd;
    short events;
    Clock::time_point deadline;
    Completion<short> done;
  };

  // Caller holds the lock. New waiters go last, so the first ones stay those the last prepare
  // handed to the poll.
  void add(Waiter waiter) { waiters_.push_back(std::move(waiter)); }

  void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& wake_by) override {
    for (const Waiter& w : waiters_) {
      fds.push_back(pollfd{w.fd, w.events, 0});
      if (!wake_by || w.deadline < *wake_by) wake_by = w.deadline;
    }
  }

  void dispatch(std::span<const pollfd> polled, detail::Deferred& deferred) override {
    const auto now = Clock::now();
    std::vector<Waiter> waiting;
    for (size_t i = 0; i < waiters_.size(); ++i) {
      Waiter& w = waiters_[i];
      const short seen = i < polled.size() ? polled[i].revents : 0;
      if (seen == 0 && now < w.deadline) {
        waiting.push_back(std::move(w));
        continue;
      }
      deferred.push_back([done = std::move(w.done), seen]() mutable { done(seen); });
    }
    waiters_ = std::move(waiting);
  }

 private:
  std::vector<Waiter> waiters_;
};

FdWaitSource& fd_wait_source(detail::Reactor& reactor) {
  // One for the process, like the reactor; adopted on first use.
  static FdWaitSource& source =
      static_cast<FdWaitSource&>(reactor.adopt(std::make_unique<FdWaitSource>()));
  return source;
}

}  // namespace

Task<Result<short>> wait_for_fd(int fd, short events,
                                std::chrono::steady_clock::time_point deadline) {
  detail::Reactor* reactor = ZB_CO_TRY(detail::Reactor::shared());
  FdWaitSource& source = fd_wait_source(*reactor);
  Result<short> seen = co_await await_callback<short>([&](Completion<short> done) {
    {
      std::lock_guard lock(reactor->mutex);
      source.add({fd, events, deadline, std::move(done)});
    }
    reactor->wake();
  });
  co_return seen;
}

}  // namespace zanbrel
