// The runtime's I/O thread: one per process, started on first use. It polls the descriptors its
// sources ask for (the pipes and exits of child processes, the sockets of HTTP transfers), wakes
// sleeping tasks when their time has come, and hands every completion back to the awaiting
// task's scheduler, so nothing it serves holds a pool worker.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/callback.hpp"

namespace zanbrel::detail {

// Completions gathered under the reactor's lock and run after it is let go: they may re-enter
// the reactor (a woken task that resumes inline and starts the next operation).
using Deferred = std::vector<std::move_only_function<void()>>;
void run_all(Deferred& deferred);

// Something the I/O thread watches. Both calls come with the reactor's lock held.
class ReactorSource {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~ReactorSource() = default;
  // Before each poll: appends the descriptors to watch, and brings `wake_by` forward to the
  // next moment the source must be looked at whether or not a descriptor is ready.
  virtual void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& wake_by) = 0;
  // After the poll, every turn: `polled` holds the descriptors prepare appended with what the
  // poll saw (no events after a time-out or a wake-up).
  virtual void dispatch(std::span<const pollfd> polled, Deferred& deferred) = 0;
};

class Reactor {
 public:
  using Clock = std::chrono::steady_clock;

  // The process's reactor. Fails with InternalUnexpected carrying the system's text when its
  // wake-up descriptor or its thread cannot be made; a later call tries again. It lives as long
  // as the process: child-process handles held by statics built before it would otherwise
  // reach it after its end.
  static Result<Reactor*> shared();

  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;

  // Guards the timers and every source's state.
  std::mutex mutex;

  // Makes the thread prepare its sources and timers again.
  void wake();
  // Takes `source` and watches it from the next turn on. Caller does not hold the lock.
  ReactorSource& adopt(std::unique_ptr<ReactorSource> source);
  // Calls done(true) on the I/O thread once `when` has come. Caller does not hold the lock.
  void add_timer(Clock::time_point when, Completion<bool> done);

 private:
  Reactor() = default;
  Result<void> start();
  void loop();
  std::optional<Clock::time_point> prepare_turn(std::vector<pollfd>& fds,
                                                std::vector<size_t>& counts);
  void dispatch_turn(std::span<const pollfd> fds, std::span<const size_t> counts,
                     Deferred& deferred);

  std::mutex start_mutex_;
  bool started_ = false;  // guarded by start_mutex_
  int event_fd_ = -1;
  std::thread thread_;
  std::vector<std::unique_ptr<ReactorSource>> sources_;
  std::multimap<Clock::time_point, Completion<bool>> timers_;
};

}  // namespace zanbrel::detail
