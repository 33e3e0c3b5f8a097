#include "kit/src/runtime/reactor.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zanbrel::detail {

namespace {

// A poll waits at most this long, so that a clock jump or a lost wake-up costs little.
constexpr std::chrono::milliseconds kLongestPoll{60'000};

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
  started_ = true;
  return {};
}

void Reactor::wake() {
  const uint64_t one = 1;
  // A full counter already means a wake-up is pending.
  (void)!::write(event_fd_, &one, sizeof one);
}

ReactorSource& Reactor::adopt(std::unique_ptr<ReactorSource> source) {
  ReactorSource& adopted = *source;
  {
    std::lock_guard lock(mutex);
    sources_.push_back(std::move(source));
  }
  wake();
  return adopted;
}

void Reactor::add_timer(Clock::time_point when, Completion<bool> done) {
  {
    std::lock_guard lock(mutex);
    timers_.emplace(when, std::move(done));
  }
  wake();
}

std::optional<Reactor::Clock::time_point> Reactor::prepare_turn(std::vector<pollfd>& fds,
                                                                std::vector<size_t>& counts) {
  std::lock_guard lock(mutex);
  fds.assign(1, pollfd{event_fd_, POLLIN, 0});
  counts.clear();
  std::optional<Clock::time_point> wake_by;
  if (!timers_.empty()) wake_by = timers_.begin()->first;
  for (const auto& source : sources_) {
    const size_t before = fds.size();
    source->prepare(fds, wake_by);
    counts.push_back(fds.size() - before);
  }
  return wake_by;
}

void Reactor::dispatch_turn(std::span<const pollfd> fds, std::span<const size_t> counts,
                            Deferred& deferred) {
  std::lock_guard lock(mutex);
  if (fds[0].revents) {
    uint64_t count = 0;
    (void)!::read(event_fd_, &count, sizeof count);
  }
  // Only the sources that were prepared this turn: one adopted meanwhile waits for the next.
  size_t at = 1;
  for (size_t i = 0; i < counts.size(); ++i) {
    sources_[i]->dispatch(fds.subspan(at, counts[i]), deferred);
    at += counts[i];
  }
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    deferred.push_back([done = std::move(timers_.begin()->second)]() mutable { done(true); });
    timers_.erase(timers_.begin());
  }
}

void Reactor::loop() {
  // A write into a pipe whose reader is gone raises SIGPIPE in the writing thread; kept blocked
  // here, the signal stays pending on this thread (and is taken off) instead of ending the
  // process.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

  std::vector<pollfd> fds;
  std::vector<size_t> counts;
  Deferred deferred;
  for (;;) {
    const int timeout_ms = poll_timeout(prepare_turn(fds, counts));
    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready <= 0) {
      for (pollfd& fd : fds) fd.revents = 0;
      if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    dispatch_turn(fds, counts, deferred);
    run_all(deferred);
  }
}

}  // namespace zanbrel::detail
