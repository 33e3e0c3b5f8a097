#include "kit/src/runtime/reactor.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

namespace zanbrel::detail {

namespace {

// A poll waits at most this long, so that a clock jump or a lost wake-up costs little.
constexpr std::chrono::milliseconds kLongestPoll{60'000};

constexpr short kAlwaysReported = POLLERR | POLLHUP | POLLNVAL;

std::unexpected<Error> start_failure(int error) {
  return internal_error("the runtime's I/O thread could not start: " +
                        std::string(std::strerror(error)));
}

int poll_timeout(std::optional<Reactor::Clock::time_point> wake_by) {
  if (!wake_by) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*wake_by - Reactor::Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, kLongestPoll.count()));
}

// Callbacks must not throw; one that does is reported instead of ending the process, and the
// thread goes on serving everybody else.
template <class F>
void run_guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the runtime's I/O thread caught an exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the runtime's I/O thread caught an exception\n");
  }
}

}  // namespace

void run_all(Deferred& deferred) {
  for (auto& f : deferred) f();
  deferred.clear();
}

Result<Reactor*> Reactor::shared() {
  // Never destroyed, see the header.
  static Reactor* reactor = new Reactor();
  ZB_TRY_VOID(reactor->start());
  return reactor;
}

Result<void> Reactor::start() {
  std::lock_guard lock(start_mutex_);
  if (started_) return {};
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return start_failure(errno);
  event_fd_ = fd;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error& e) {
    ::close(fd);
    event_fd_ = -1;
    return start_failure(e.code().value());
  }
  thread_id_ = thread_.get_id();
  process_ = current_process_id();
  started_ = true;
  return {};
}

void Reactor::wake() {
  if (on_io_thread()) return;
  const uint64_t one = 1;
  // A full counter already means a wake-up is pending.
  (void)!::write(event_fd_, &one, sizeof one);
}

WatchId Reactor::watch(int fd, short events, WatchCallback callback) {
  auto shared = std::make_shared<WatchCallback>(std::move(callback));
  WatchId id;
  {
    std::lock_guard lock(mutex_);
    id = ++last_id_;
    watches_.emplace(id, Watch{fd, events, std::move(shared)});
  }
  wake();
  return id;
}

void Reactor::rewatch(WatchId id, short events) {
  {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end() || found->second.events == events) return;
    found->second.events = events;
  }
  wake();
}

void Reactor::unwatch(WatchId id) {
  // The callback may hold what its owner is about to free: it goes after the lock is let go.
  std::shared_ptr<WatchCallback> callback;
  {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) return;
    callback = std::move(found->second.callback);
    watches_.erase(found);
  }
  wake();
}

TimerId Reactor::add_timer(Clock::time_point when, std::move_only_function<void()> fire) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = ++last_id_;
    const auto at = timers_.emplace(when, Timer{id, std::move(fire)});
    try {
      timer_index_.emplace(id, at);
    } catch (...) {
      timers_.erase(at);
      throw;
    }
  }
  wake();
  return id;
}

void Reactor::add_timer(Clock::time_point when, Completion<bool> done) {
  add_timer(when, [done = std::move(done)]() mutable { done(true); });
}

void Reactor::cancel_timer(TimerId id) {
  std::move_only_function<void()> dropped;
  std::lock_guard lock(mutex_);
  const auto found = timer_index_.find(id);
  if (found == timer_index_.end()) return;
  dropped = std::move(found->second->second.fire);
  timers_.erase(found->second);
  timer_index_.erase(found);
  // A cancelled timer needs no new turn: the next one that wakes finds it gone.
}

void Reactor::post(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  wake();
}

void Reactor::run_posted() {
  std::vector<std::move_only_function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(posted_);
  }
  for (auto& w : work) run_guarded(w);
}

int Reactor::prepare(Turn& turn) {
  turn.fds.assign(1, pollfd{event_fd_, POLLIN, 0});
  turn.ids.assign(1, 0);
  std::lock_guard lock(mutex_);
  for (const auto& [id, w] : watches_) {
    if (w.events == 0) continue;
    turn.fds.push_back(pollfd{w.fd, w.events, 0});
    turn.ids.push_back(id);
  }
  if (!posted_.empty()) return 0;
  std::optional<Clock::time_point> wake_by;
  if (!timers_.empty()) wake_by = timers_.begin()->first;
  return poll_timeout(wake_by);
}

void Reactor::dispatch(const Turn& turn) {
  if (turn.fds[0].revents) {
    uint64_t count = 0;
    (void)!::read(event_fd_, &count, sizeof count);
  }
  for (size_t i = 1; i < turn.fds.size(); ++i) {
    if (!turn.fds[i].revents) continue;
    // Looked up again for each one: an earlier callback of this turn may have removed or
    // changed it, and a registration made since has an id the poll never saw.
    std::shared_ptr<WatchCallback> callback;
    short seen = 0;
    {
      std::lock_guard lock(mutex_);
      const auto found = watches_.find(turn.ids[i]);
      if (found == watches_.end()) continue;
      seen = static_cast<short>(turn.fds[i].revents & (found->second.events | kAlwaysReported));
      if (found->second.events == 0 || seen == 0) continue;
      callback = found->second.callback;
    }
    run_guarded([&] { (*callback)(turn.ids[i], seen); });
  }
}

void Reactor::fire_due_timers() {
  const auto now = Clock::now();
  for (;;) {
    std::move_only_function<void()> fire;
    {
      std::lock_guard lock(mutex_);
      if (timers_.empty() || timers_.begin()->first > now) return;
      fire = std::move(timers_.begin()->second.fire);
      timer_index_.erase(timers_.begin()->second.id);
      timers_.erase(timers_.begin());
    }
    run_guarded(fire);
  }
}

void Reactor::loop() {
  // start() sets the thread's id after making it.
  { std::lock_guard started(start_mutex_); }
  // A write into a pipe whose reader is gone raises SIGPIPE in the writing thread; kept blocked
  // here, the signal stays pending on this thread (and is taken off) instead of ending the
  // process.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

  Turn turn;
  for (;;) {
    run_posted();
    const int timeout_ms = prepare(turn);
    const int ready = ::poll(turn.fds.data(), turn.fds.size(), timeout_ms);
    if (ready <= 0) {
      for (pollfd& fd : turn.fds) fd.revents = 0;
      if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    dispatch(turn);
    fire_due_timers();
  }
}

}  // namespace zanbrel::detail
