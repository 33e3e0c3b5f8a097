// The runtime's I/O thread: one per process, started on first use. It keeps one registry of the
// descriptors its users watch (the pipes and exits of child processes, the sockets of HTTP
// transfers, the descriptors tasks wait on) and one of timers, polls them, and calls back.
//
// The reactor's lock guards only those two registries. A turn copies the registrations under it,
// polls without it, and runs every callback without it, so a thread that registers a timer or a
// descriptor waits only for another registration, never for a callback's work (an HTTP body
// growing, a TLS record, a completion that resumes a task).
//
// Readiness reaches a registration only if it is the one that was polled: each registration has
// an id of its own, never reused, so a descriptor closed and reopened under the same number
// during a turn (by an earlier callback, or another thread) gets nothing of the old poll.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/process_owner.hpp"

namespace zanbrel::detail {

// Completions gathered under a user's own lock and run after it is let go: they may re-enter
// that user (a woken task that resumes inline and starts the next operation).
using Deferred = std::vector<std::move_only_function<void()>>;
void run_all(Deferred& deferred);

// A registration in the reactor; 0 names none.
using WatchId = uint64_t;
using TimerId = uint64_t;

// Called on the I/O thread with the registration's id and the events the poll saw on its
// descriptor (among those it watches for, or POLLERR, POLLHUP, POLLNVAL).
using WatchCallback = std::move_only_function<void(WatchId, short)>;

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

  // Polls `fd` for `events` from the next turn on and calls `callback` every turn it is ready,
  // until unwatched. The descriptor must stay open while watched. Any thread may call these;
  // none of them waits for a callback to end. A callback already under way when its watch is
  // changed or removed from another thread finishes, so callbacks check their owner's state.
  WatchId watch(int fd, short events, WatchCallback callback);
  // What the registration waits for from now on; 0 keeps it without polling its descriptor.
  void rewatch(WatchId id, short events);
  void unwatch(WatchId id);

  // Runs `fire` on the I/O thread once `when` has come, unless cancelled first.
  TimerId add_timer(Clock::time_point when, std::move_only_function<void()> fire);
  // Calls done(true) once `when` has come.
  void add_timer(Clock::time_point when, Completion<bool> done);
  void cancel_timer(TimerId id);

  // Runs `work` on the I/O thread at the start of its next turn; posted work runs in order.
  void post(std::move_only_function<void()> work);

  bool on_io_thread() const { return std::this_thread::get_id() == thread_id_; }
  // Whether its thread runs in this process: a fork copies no thread but the forking one, so in
  // a process forked from the one that started it nothing serves what is registered.
  bool runs_in_this_process() const { return current_process_id() == process_; }

 private:
  struct Watch {
    int fd;
    short events;
    std::shared_ptr<WatchCallback> callback;
  };
  struct Timer {
    TimerId id;
    std::move_only_function<void()> fire;
  };
  // A turn's copy of the registrations, in poll order.
  struct Turn {
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
  };

  Reactor() = default;
  Result<void> start();
  void loop();
  // Wakes the thread unless it is the caller: it prepares its next turn anyway.
  void wake();
  void run_posted();
  int prepare(Turn& turn);
  void dispatch(const Turn& turn);
  void fire_due_timers();

  std::mutex start_mutex_;
  bool started_ = false;  // guarded by start_mutex_
  int event_fd_ = -1;
  std::thread thread_;
  std::thread::id thread_id_;
  pid_t process_ = -1;  // the process whose thread it is

  // Guards what follows.
  std::mutex mutex_;
  uint64_t last_id_ = 0;
  std::map<WatchId, Watch> watches_;
  std::multimap<Clock::time_point, Timer> timers_;
  std::map<TimerId, std::multimap<Clock::time_point, Timer>::iterator> timer_index_;
  std::vector<std::move_only_function<void()>> posted_;
};

}  // namespace zanbrel::detail
