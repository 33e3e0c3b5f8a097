#include "kit/src/runtime/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/fork_advice.hpp"
#include "kit/src/runtime/keeper_host.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/process_progress.hpp"
#include "kit/src/runtime/process_start.hpp"
#include "kit/src/runtime/process_tree.hpp"
#include "kit/src/runtime/reactor.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"
#include "kit/src/runtime/tool_cancel.hpp"
#include "kit/src/runtime/tool_status.hpp"
#include "kit/src/text_util.hpp"

extern char** environ;

namespace zanbrel {

namespace detail {

// What ended a child's run before it ended by itself.
enum class Stop { None, Deadline, Stall };

// One child as the I/O thread sees it. Its pipes and pidfd are watched through the reactor's
// registry, its deadline and its stall checks are the reactor's timers; the reads and writes run in
// the watch callbacks on the I/O thread. Every field is guarded by `mutex`, taken before the
// reactor's.
struct ChildState : std::enable_shared_from_this<ChildState> {
  ~ChildState();

  std::mutex mutex;
  Reactor* reactor = nullptr;
  pid_t pid = -1;
  int pidfd = -1;  // -1 when the kernel has no pidfds: the I/O thread then polls waitpid
  WatchId exit_watch = 0;
  bool new_session = false;
  WhenDropped when_dropped = WhenDropped::Kill;
  // The program runs under the keeper, whose pid this is: everything the program starts stays
  // below the keeper, which is reaped once the run has ended.
  bool kept = false;
  // Under the keeper: the program's pidfd (-1 without one), which signals reach it through, and
  // the host's end of the keeper's channel, which gives the program's own status at the end.
  int program_pidfd = -1;
  pid_t program_pid = -1;
  int report = -1;
  // The keeper was asked to end its tree; the timer of its kill when it does not.
  bool keeper_asked = false;
  TimerId keeper_timer = 0;
  // Under the keeper: the output and error pipes as /proc names them ("pipe:[INODE]"), the
  // watch of the program's exit, and the timer of the next look at what it left.
  std::vector<std::string> outputs;
  WatchId program_watch = 0;
  TimerId leftover_timer = 0;
  std::string program;
  // When the child started, to tell what it started from older processes; without a session of
  // its own only.
  std::optional<uint64_t> started;

  bool owner_alive = true;
  bool reaped = false;
  ExitStatus status;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  TimerId deadline_timer = 0;
  Stop stopped = Stop::None;
  // The stop cut the run short: it killed the child, or what the child left holding its output.
  bool killed_on_stop = false;
  // The stall limit's watch, the reader of the child's counters, the timer of the next look,
  // and the bytes read from the pipes since the last look.
  std::optional<StallWatch> stall_watch;
  std::optional<ProcessCounterReader> counter_reader;
  TimerId stall_timer = 0;
  // Which setting of the limit the looks belong to: a look already due when the limit is set
  // again or cleared must not start a second round of looks beside the new one.
  uint64_t stall_round = 0;
  uint64_t piped_bytes = 0;

  struct Stream {
    int fd = -1;
    bool piped = false;  // the child's stream is a pipe whose other end this is
    WatchId watch = 0;   // its registration, 0 while none
    short watching = 0;  // what the registration waits for
    bool at_end = false;
    // A pending write_stdin.
    std::optional<Completion<Result<size_t>>> write_done;
    std::span<const uint8_t> write_bytes;
    size_t written = 0;
    // A pending read_some.
    std::optional<Completion<Result<std::vector<uint8_t>>>> read_done;
    size_t read_max = 0;
    // A collection and its awaiter.
    bool collecting = false;
    bool collect_ended = false;
    size_t keep = 0;
    Captured captured;
    std::optional<Completion<Result<Captured>>> collect_done;
  };
  std::array<Stream, 3> streams;
  // The host's ends of the pipes of a child without a session of its own that was killed before
  // it was reaped, kept until it is: what holds them then is what it started and left.
  std::array<int, 3> kept_ends{-1, -1, -1};
  std::vector<Completion<Result<ExitStatus>>> exit_waiters;
};

ChildState::~ChildState() {
  // The timers hold only weak references; nothing else is left registered here.
  if (deadline_timer) reactor->cancel_timer(deadline_timer);
  if (stall_timer) reactor->cancel_timer(stall_timer);
  if (keeper_timer) reactor->cancel_timer(keeper_timer);
  if (leftover_timer) reactor->cancel_timer(leftover_timer);
  for (Stream& s : streams)
    if (s.fd >= 0) ::close(s.fd);
  for (const int fd : kept_ends)
    if (fd >= 0) ::close(fd);
  if (pidfd >= 0) ::close(pidfd);
  if (program_pidfd >= 0) ::close(program_pidfd);
  if (report >= 0) ::close(report);
}

}  // namespace detail

namespace {

using detail::ChildState;
using detail::Deferred;
using detail::Reactor;
using detail::run_all;
using detail::Stop;
using detail::WatchId;
using Lock = std::unique_lock<std::mutex>;

constexpr size_t kChunk = 64 << 10;
// Without a pidfd the I/O thread looks for the child's exit this often.
constexpr std::chrono::milliseconds kReapPoll{10};
// How long a keeper asked to end its tree has before it is killed with its tree: it answers in
// milliseconds unless it is frozen or stopped.
constexpr std::chrono::seconds kKeeperAnswer{2};
// How often what a program left is looked at once it has exited, for what no longer holds its
// output. A look at a tree of a few processes costs a few tens of microseconds of the I/O
// thread (kit/bench/tool_start_bench.cpp).
constexpr std::chrono::milliseconds kLeftoverLook{100};

const char* stream_name(StdStream s) {
  switch (s) {
    case StdStream::In:
      return "input";
    case StdStream::Out:
      return "output";
    case StdStream::Err:
      return "error output";
  }
  return "stream";
}

template <class Arg>
void finish(std::optional<Completion<Arg>>& slot, Arg value, Deferred& deferred) {
  if (!slot) return;
  deferred.push_back(
      [done = std::move(*slot), value = std::move(value)]() mutable { done(std::move(value)); });
  slot.reset();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string system_text(int error) { return std::strerror(error); }

const char* stopped_sentence(Stop cause) {
  if (cause == Stop::Stall) return "was stopped after making no progress for its stall limit";
  return "was stopped after its time limit";
}

std::string stopped_text(const ChildState& c) {
  return c.program + " " + stopped_sentence(c.stopped);
}

// A write into a pipe whose reader is gone makes the kernel send SIGPIPE to the writing thread.
// The reactor's thread keeps SIGPIPE blocked, so the signal stays pending on it instead of ending
// the process; take it off so it never reaches anything else.
void discard_pending_sigpipe() {
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const timespec now{};
  while (sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE) {
  }
}

// What a child's pipes and exit do on the I/O thread: the reads and writes, reaping, deadlines,
// and the completions of the operations tasks wait on. Every function is called with the child's
// mutex held; completions go to `deferred`, run once it is let go.
struct ChildWatch {
  static short interest(const ChildState::Stream& s, size_t index) {
    if (s.fd < 0) return 0;
    if (index == 0) return s.write_done ? POLLOUT : 0;
    return (s.read_done || (s.collecting && !s.collect_ended)) ? POLLIN : 0;
  }

  // Brings the registrations of the child's pipes in line with what its operations wait for.
  static void sync(ChildState& c) {
    for (size_t i = 0; i < c.streams.size(); ++i) {
      ChildState::Stream& s = c.streams[i];
      const short wanted = interest(s, i);
      if (wanted == s.watching) continue;
      if (s.watch == 0) {
        s.watch = c.reactor->watch(s.fd, wanted, stream_callback(c, i));
      } else {
        c.reactor->rewatch(s.watch, wanted);
      }
      s.watching = wanted;
    }
  }

  static detail::WatchCallback stream_callback(ChildState& c, size_t index) {
    return [child = c.shared_from_this(), index](WatchId id, short) {
      Deferred deferred;
      {
        Lock lock(child->mutex);
        ChildState::Stream& s = child->streams[index];
        // Closed, or watched anew, since the poll began.
        if (s.watch != id || !interest(s, index)) return;
        if (index == 0) {
          service_write(*child, s, deferred);
        } else {
          service_read(*child, s, index, deferred);
        }
        sync(*child);
      }
      run_all(deferred);
    };
  }

  // Starts watching for the child's exit: its pidfd, or a poll of waitpid.
  static void watch_exit(ChildState& c) {
    if (c.pidfd < 0) return poll_exit(c);
    c.exit_watch =
        c.reactor->watch(c.pidfd, POLLIN, [child = c.shared_from_this()](WatchId, short) {
          Deferred deferred;
          {
            Lock lock(child->mutex);
            try_reap(*child, deferred);
          }
          run_all(deferred);
        });
  }

  static void poll_exit(ChildState& c) {
    c.reactor->add_timer(Reactor::Clock::now() + kReapPoll, [child = c.shared_from_this()] {
      Deferred deferred;
      {
        Lock lock(child->mutex);
        try_reap(*child, deferred);
        if (!child->reaped) poll_exit(*child);
      }
      run_all(deferred);
    });
  }

  // Signals the program, or its group, while the child is not reaped (until then the group's
  // id cannot name another group). The group holds the keeper too, which passes on nothing its
  // parent sends. Without a session of its own, only the program under the keeper is signalled,
  // through its pidfd, which never names another process.
  static void signal_child(ChildState& c, int signal) {
    if (c.reaped) return;
    if (c.new_session) return (void)::kill(-c.pid, signal);
    if (!c.kept) return (void)::kill(c.pid, signal);
    if (c.program_pidfd >= 0) {
      ::syscall(SYS_pidfd_send_signal, c.program_pidfd, signal, nullptr, 0);
    } else if (c.program_pid > 0) {
      // The program while the keeper still has it as its child.
      const std::vector<pid_t> children = children_of_threads(c.pid);
      if (std::find(children.begin(), children.end(), c.program_pid) != children.end())
        ::kill(c.program_pid, signal);
    }
  }

  // Asks the keeper to end its tree (keeper_host.hpp). One that has not been reaped when
  // kKeeperAnswer has passed (frozen or stopped by a debugger) is killed with its tree.
  static void ask_keeper(ChildState& c) {
    if (c.keeper_asked) return;
    c.keeper_asked = true;
    detail::ask_keeper_to_end(c.pid);
    std::weak_ptr<ChildState> weak = c.shared_from_this();
    c.keeper_timer = c.reactor->add_timer(Reactor::Clock::now() + kKeeperAnswer, [weak] {
      std::shared_ptr<ChildState> child = weak.lock();
      if (!child) return;
      Lock lock(child->mutex);
      child->keeper_timer = 0;
      if (!child->reaped) detail::kill_keeper_tree(child->pid, child->new_session);
    });
  }

  // Once the program under the keeper has exited: its run lasts only while something it left
  // holds its output or error pipe, as a shell's $(...) waits. Every other process below the
  // keeper is killed at each look (a holder that stops holding its pipe too), and once nothing
  // is left the keeper exits as the program did. Looked at here rather than by the keeper, so
  // that the looks' own reads never count as the tree's progress.
  static void watch_program_exit(ChildState& c) {
    c.program_watch =
        c.reactor->watch(c.program_pidfd, POLLIN, [child = c.shared_from_this()](WatchId, short) {
          Lock lock(child->mutex);
          if (child->program_watch) child->reactor->unwatch(child->program_watch);
          child->program_watch = 0;
          look_at_leftovers(*child);
        });
  }

  static void look_at_leftovers(ChildState& c) {
    c.leftover_timer = 0;
    if (c.reaped || c.keeper_asked) return;
    detail::end_leftovers(c.pid, c.program_pid, c.outputs, output_writers(c));
    // Until the keeper is reaped: once nothing is left it exits by itself, but a look that
    // found nothing may have missed a process that changed parents as it looked (the kernel's
    // lists of children are exact only for a process that is stopped).
    std::weak_ptr<ChildState> weak = c.shared_from_this();
    c.leftover_timer = c.reactor->add_timer(Reactor::Clock::now() + kLeftoverLook, [weak] {
      std::shared_ptr<ChildState> child = weak.lock();
      if (!child) return;
      Lock lock(child->mutex);
      look_at_leftovers(*child);
    });
  }

  // What the host's read ends of the output pipes say of their writers. A pipe read to its end
  // has none, and the kernel tells at once when one still open has none left; one the host no
  // longer holds tells nothing.
  static detail::OutputWriters output_writers(const ChildState& c) {
    for (size_t i = 1; i < c.streams.size(); ++i) {
      const ChildState::Stream& s = c.streams[i];
      if (!s.piped || s.at_end) continue;
      if (s.fd < 0 || detail::far_end_held(s.fd)) return detail::OutputWriters::Unknown;
    }
    return detail::OutputWriters::None;
  }

  // Kills the child with what it started. With a session of its own: its group, while the child
  // is not reaped or while something holds its pipes. Without one: every process below the
  // child while it is not reaped; once it is, every process that holds its pipes, which finds
  // what it started and left behind with another parent. Until the reap the child holds its
  // pipes itself, so that look through every process waits for it (keep_ends).
  static void kill_with_what_it_started(ChildState& c) {
    // A keeper's tree holds what the program started, in its group or not.
    if (!c.reaped && c.kept) return ask_keeper(c);
    if (c.new_session) {
      if (!c.reaped) return (void)::kill(-c.pid, SIGKILL);
      // The group's id names no other process while a member lives, as one holding a pipe does.
      if (std::any_of(c.streams.begin(), c.streams.end(),
                      [](const ChildState::Stream& s) { return detail::far_end_held(s.fd); }))
        ::kill(-c.pid, SIGKILL);
      return;
    }
    if (!c.reaped) return detail::kill_process_tree(c.pid);
    std::array<int, 3> fds{};
    std::transform(c.streams.begin(), c.streams.end(), fds.begin(),
                   [](const ChildState::Stream& s) { return s.fd; });
    detail::kill_pipe_holders(fds, c.started);
  }

  // Before the pipes of a child killed while it ran are shut: keeps the host's ends, no longer
  // watched, for the look at what holds them once the child is reaped.
  static void keep_ends(ChildState& c) {
    if (c.reaped || c.new_session) return;
    for (size_t i = 0; i < c.streams.size(); ++i) {
      ChildState::Stream& s = c.streams[i];
      if (s.fd < 0) continue;
      if (s.watch) c.reactor->unwatch(s.watch);
      s.watch = 0;
      s.watching = 0;
      c.kept_ends[i] = std::exchange(s.fd, -1);
    }
  }

  // Once the child is reaped: kills what still holds the pipes kept at its kill.
  static void kill_kept_ends_holders(ChildState& c) {
    if (std::all_of(c.kept_ends.begin(), c.kept_ends.end(), [](int fd) { return fd < 0; })) return;
    detail::kill_pipe_holders(c.kept_ends, c.started);
    for (int& fd : c.kept_ends) close_fd(fd);
  }

  static void close_stream(ChildState& c, ChildState::Stream& s) {
    if (s.watch) c.reactor->unwatch(s.watch);
    s.watch = 0;
    s.watching = 0;
    close_fd(s.fd);
  }

  // Ends every operation on the stream and closes it.
  static void shut_stream(ChildState& c, ChildState::Stream& s, Deferred& deferred,
                          const std::string& why) {
    finish(s.write_done, Result<size_t>(internal_error(why)), deferred);
    finish(s.read_done, Result<std::vector<uint8_t>>(internal_error(why)), deferred);
    end_collection(s, deferred);
    close_stream(c, s);
  }

  static void end_collection(ChildState::Stream& s, Deferred& deferred) {
    if (!s.collecting || s.collect_ended) return;
    s.collect_ended = true;
    // The bytes collected beyond the limit go now that no more come.
    std::vector<uint8_t>& kept = s.captured.bytes;
    if (kept.size() > s.keep) {
      kept.erase(kept.begin(), kept.end() - static_cast<ptrdiff_t>(s.keep));
      s.captured.truncated = true;
    }
    if (s.collect_done) finish(s.collect_done, Result<Captured>(std::move(s.captured)), deferred);
  }

  static void try_reap(ChildState& c, Deferred& deferred) {
    if (c.reaped) return;
    int raw = 0;
    const pid_t r = ::waitpid(c.pid, &raw, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return;
    c.reaped = true;
    if (c.exit_watch) c.reactor->unwatch(c.exit_watch);
    c.exit_watch = 0;
    close_fd(c.pidfd);
    if (r == c.pid) {
      c.status = c.kept ? detail::kept_exit_status(raw, c.report) : detail::exit_status(raw);
    }  // else someone else reaped it (SIGCHLD ignored): the status stays unknown
    if (c.kept) detail::keeper_reaped(c.pid);
    if (c.program_watch) c.reactor->unwatch(c.program_watch);
    c.program_watch = 0;
    close_fd(c.report);
    close_fd(c.program_pidfd);
    if (c.killed_on_stop) end_stopped_run(c);
    kill_kept_ends_holders(c);
    for (auto& waiter : c.exit_waiters) {
      deferred.push_back([done = std::move(waiter), status = c.status]() mutable {
        done(Result<ExitStatus>(status));
      });
    }
    c.exit_waiters.clear();
  }

  static void service_write(ChildState& c, ChildState::Stream& s, Deferred& deferred) {
    while (s.written < s.write_bytes.size()) {
      const ssize_t n =
          ::write(s.fd, s.write_bytes.data() + s.written, s.write_bytes.size() - s.written);
      if (n > 0) {
        s.written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EPIPE) {
        discard_pending_sigpipe();
        break;  // the child closed its input: report what it took
      }
      const int error = errno;
      finish(s.write_done,
             Result<size_t>(
                 internal_error(c.program + ": writing its input failed: " + system_text(error))),
             deferred);
      return;
    }
    finish(s.write_done, Result<size_t>(s.written), deferred);
  }

  static void service_read(ChildState& c, ChildState::Stream& s, size_t index, Deferred& deferred) {
    std::vector<uint8_t> chunk;
    for (;;) {
      const size_t want = s.read_done ? std::min(s.read_max, kChunk) : kChunk;
      chunk.resize(std::max<size_t>(want, 1));
      const ssize_t n = ::read(s.fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) {
        const int error = errno;
        s.at_end = true;
        shut_stream(c, s, deferred,
                    c.program + ": reading its " + stream_name(static_cast<StdStream>(index)) +
                        " failed: " + system_text(error));
        return;
      }
      chunk.resize(static_cast<size_t>(n));
      if (n == 0) s.at_end = true;
      c.piped_bytes += static_cast<uint64_t>(n);
      if (s.read_done) {
        finish(s.read_done, Result<std::vector<uint8_t>>(std::move(chunk)), deferred);
        return;
      }
      if (n == 0) {
        end_collection(s, deferred);
        close_stream(c, s);
        return;
      }
      std::vector<uint8_t>& kept = s.captured.bytes;
      kept.insert(kept.end(), chunk.begin(), chunk.end());
      // Trim in batches so a flood costs amortised linear time.
      if (kept.size() > 2 * s.keep + kChunk) {
        kept.erase(kept.begin(), kept.end() - static_cast<ptrdiff_t>(s.keep));
        s.captured.truncated = true;
      }
    }
  }

  // Whether an output pipe is still open and not at its end: once the child has gone, something
  // it started holds it.
  static bool output_held(const ChildState& c) {
    return std::any_of(c.streams.begin() + 1, c.streams.end(),
                       [](const ChildState::Stream& s) { return s.fd >= 0 && !s.at_end; });
  }

  // For a reaped child whose run a stop cut short: its status says so, and whatever its group
  // left behind is killed. The group's id cannot name another process while a member lives.
  // Without a session of its own, the stop itself killed what it could find.
  static void end_stopped_run(ChildState& c) {
    c.status.timed_out = c.stopped == Stop::Deadline;
    c.status.stalled = c.stopped == Stop::Stall;
    if (c.new_session) ::kill(-c.pid, SIGKILL);
  }

  // Ends the run for `cause`: kills the child with what it started unless it has gone, or else
  // what it started that still holds its output, and ends every operation on its pipes. What
  // something it started and left holds is killed once the child is reaped.
  static void stop(ChildState& c, Deferred& deferred, Stop cause) {
    c.stopped = cause;
    if (!c.reaped || output_held(c)) {
      c.killed_on_stop = true;
      kill_with_what_it_started(c);
      keep_ends(c);
      if (c.reaped) end_stopped_run(c);
    }
    const std::string why = stopped_text(c);
    for (auto& s : c.streams) shut_stream(c, s, deferred, why);
  }

  // (Re)arms the deadline's timer; it holds the child weakly, so a child that is reaped and
  // dropped before its deadline goes at once.
  static void arm_deadline(ChildState& c) {
    if (c.deadline_timer) c.reactor->cancel_timer(c.deadline_timer);
    std::weak_ptr<ChildState> weak = c.shared_from_this();
    c.deadline_timer = c.reactor->add_timer(*c.deadline, [weak] {
      std::shared_ptr<ChildState> child = weak.lock();
      if (!child) return;
      Deferred deferred;
      {
        Lock lock(child->mutex);
        child->deadline_timer = 0;
        if (child->stopped == Stop::None && child->deadline &&
            Reactor::Clock::now() >= *child->deadline)
          stop(*child, deferred, Stop::Deadline);
      }
      run_all(deferred);
    });
  }

  // Schedules the stall watch's next look; the timer holds the child weakly, as the deadline's.
  static void arm_stall_look(ChildState& c, bool at_once = false) {
    std::weak_ptr<ChildState> weak = c.shared_from_this();
    const auto when = Reactor::Clock::now() +
                      (at_once ? Reactor::Clock::duration::zero() : c.stall_watch->look_period());
    c.stall_timer = c.reactor->add_timer(when, [weak, round = c.stall_round] {
      std::shared_ptr<ChildState> child = weak.lock();
      if (!child) return;
      Deferred deferred;
      {
        Lock lock(child->mutex);
        if (child->stall_round != round) return;
        child->stall_timer = 0;
        look_for_progress(*child, deferred);
      }
      run_all(deferred);
    });
  }

  // Ends the looks of the stall limit set so far.
  static void clear_stall_watch(ChildState& c) {
    if (c.stall_timer) c.reactor->cancel_timer(c.stall_timer);
    c.stall_timer = 0;
    ++c.stall_round;
    c.stall_watch.reset();
    c.counter_reader.reset();
    c.piped_bytes = 0;
  }

  static bool pipes_open(const ChildState& c) {
    return std::any_of(c.streams.begin(), c.streams.end(),
                       [](const ChildState::Stream& s) { return s.fd >= 0; });
  }

  // While the child runs, what the kernel counts for it and the bytes through its pipes; once
  // it has gone, the bytes through the pipes that what it started still holds. Counters that
  // cannot be read while it runs (no /proc) count nothing: what cannot be seen never keeps a
  // stalled run alive, and only its pipes can show it works then. The child's pid names it only
  // until it is reaped, which waits for the mutex held here.
  static void look_for_progress(ChildState& c, Deferred& deferred) {
    if (c.stopped != Stop::None || !c.owner_alive || (c.reaped && !pipes_open(c))) return;
    StallWatch& watch = *c.stall_watch;
    const auto now = Reactor::Clock::now();
    // The looks all run on this thread: its wait for a processor tells a starved host from a
    // stopped one.
    const std::optional<SchedStat> host_thread = this_thread_schedstat();
    const uint64_t piped = std::exchange(c.piped_bytes, 0);
    std::optional<ProcessCounters> counters;
    if (!c.reaped) counters = c.counter_reader->read(now);
    if (counters) {
      watch.look(now, *counters, piped, host_thread);
    } else {
      watch.look(now, piped, host_thread);
    }
    if (watch.stalled(now)) return stop(c, deferred, Stop::Stall);
    arm_stall_look(c);
  }
};

// Awaits an operation the I/O thread completes with a Result<T>.
template <class T, class Start>
Task<Result<T>> await_io(Start start) {
  Result<Result<T>> outcome = co_await await_callback<Result<T>>(std::move(start));
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  co_return std::move(*outcome);
}

// Descriptors 0 to 2 may be free in the host; a pipe end landing there would be overwritten
// while the child's streams are set up, so pipe ends given to the child sit at 3 or above.
Result<int> above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(Error::from_errno(error));
  return moved;
}

struct SpawnResources {
  std::array<int, 3> parent{-1, -1, -1};
  std::array<int, 3> child{-1, -1, -1};
  ~SpawnResources() {
    for (int& fd : parent) close_fd(fd);
    for (int& fd : child) close_fd(fd);
  }
};

std::vector<std::string> child_environment(const ProcessOptions& o) {
  std::vector<std::string> entries;
  if (o.inherit_environment) {
    for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  }
  for (const auto& [name, value] : o.environment_changes) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

// The pipes among the host's ends of the output and error streams, as /proc names them.
std::vector<std::string> output_pipes(const std::array<int, 3>& host_ends) {
  std::vector<std::string> pipes;
  for (const int fd : {host_ends[1], host_ends[2]}) {
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
      pipes.push_back("pipe:[" + std::to_string(info.st_ino) + "]");
  }
  return pipes;
}

Result<void> check_options(const ProcessOptions& o) {
  if (o.argv.empty() || o.argv[0].empty()) return invalid_input("no program to run was given");
  for (const auto& a : o.argv)
    if (has_nul(a)) return invalid_input("a program argument holds a NUL byte");
  for (const auto& [name, value] : o.environment_changes) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) ||
        (value && has_nul(*value)))
      return invalid_input("an environment variable's name or value is malformed");
  }
  if (o.working_directory && has_nul(*o.working_directory))
    return invalid_input("the working folder's path holds a NUL byte");
  for (const StdioSpec* spec : {&o.stdin_spec, &o.stdout_spec, &o.stderr_spec})
    if (spec->kind == StdioSpec::Kind::File && has_nul(spec->path))
      return invalid_input("a stream's file path holds a NUL byte");
  return {};
}

}  // namespace

std::string ExitStatus::describe() const { return tool_status_text(*this, std::nullopt); }

namespace detail {

ExitStatus exit_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.core_dumped = WCOREDUMP(raw);
  }
  return status;
}

}  // namespace detail

Result<ChildProcess> ChildProcess::spawn(ProcessOptions o) {
  ZB_TRY_VOID(check_options(o));
  // Never start a child that nothing would watch and reap.
  Reactor* reactor = ZB_TRY(Reactor::shared());
  if (!reactor->runs_in_this_process())
    return internal_error(
        "the runtime's I/O thread does not run in this process, a fork of the one that started "
        "it; " +
        std::string(kForkedChildAdvice));
  SpawnResources r;
  const std::array<const StdioSpec*, 3> specs{&o.stdin_spec, &o.stdout_spec, &o.stderr_spec};
  for (size_t i = 0; i < 3; ++i) {
    if (specs[i]->kind != StdioSpec::Kind::Pipe) continue;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(Error::from_errno(errno));
    // The input pipe's read end goes to the child; the output pipes' write ends do.
    const int child_end = i == 0 ? ends[0] : ends[1];
    const int parent_end = i == 0 ? ends[1] : ends[0];
    r.parent[i] = parent_end;
    r.child[i] = ZB_TRY(above_standard(child_end));
    ::fcntl(r.parent[i], F_SETFL, ::fcntl(r.parent[i], F_GETFL) | O_NONBLOCK);
  }

  // Files are opened here rather than in the child: an open that blocks (a FIFO) holds up only
  // the caller, not the thread children are started from.
  for (size_t i = 0; i < 3; ++i) {
    const StdioSpec& spec = *specs[i];
    if (spec.kind != StdioSpec::Kind::Null && spec.kind != StdioSpec::Kind::File) continue;
    const bool file = spec.kind == StdioSpec::Kind::File;
    const int output_flags = file ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY;
    const int fd = ::open(file ? spec.path.c_str() : "/dev/null",
                          (i == 0 ? O_RDONLY : output_flags) | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(Error::from_errno(errno));
    r.child[i] = ZB_TRY(above_standard(fd));
  }

  std::vector<char*> argv;
  for (auto& a : o.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(o);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Read here: the child may not read the host's environment while another thread changes it.
  const char* host_path = ::getenv("PATH");
  const std::optional<std::string> search_path =
      host_path ? std::optional<std::string>(host_path) : std::nullopt;

  detail::StartPlan plan;
  plan.argv = argv.data();
  plan.envp = envp.data();
  if (search_path) plan.search_path = search_path->c_str();
  plan.streams = r.child;  // -1 for an inherited stream
  if (o.working_directory) plan.working_directory = o.working_directory->c_str();
  plan.new_session = o.new_session;
  // A detached child is meant to outlive the host. Any other runs under the keeper, which
  // holds everything it starts in one tree and ends that tree with the host.
  plan.dies_with_starter = o.when_dropped == WhenDropped::Kill;
  if (plan.dies_with_starter) plan.keeper = ZANBREL_TOOL_KEEPER;
  // The parent-death signal comes when the thread that started the child ends.
  const detail::Started started = ZB_TRY(detail::start_from_lasting_thread(plan));
  const pid_t pid = started.pid;

  auto state = std::make_shared<detail::ChildState>();
  state->pid = pid;
  state->report = started.report;
  // The program is the keeper's child until the keeper reaps it.
  const detail::ChildPidfd program = detail::open_child_pidfd(pid, started.program);
  state->program_pidfd = program.fd;
  state->program_pid = started.program;
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (state->pidfd >= 0) ::fcntl(state->pidfd, F_SETFD, FD_CLOEXEC);
  if (plan.keeper) detail::keeper_started(pid, state->pidfd, o.new_session);
  state->reactor = reactor;
  state->new_session = o.new_session;
  state->when_dropped = o.when_dropped;
  state->kept = plan.keeper != nullptr;
  if (!o.new_session) state->started = detail::start_ticks(pid);
  // As errors show it: the program may be named by a variable of the environment.
  state->program = outside_text_shown(o.argv[0]);
  if (state->kept) state->outputs = output_pipes(r.parent);
  for (size_t i = 0; i < 3; ++i) {
    state->streams[i].piped = r.parent[i] >= 0;
    state->streams[i].fd = std::exchange(r.parent[i], -1);
  }
  {
    Lock lock(state->mutex);
    ChildWatch::watch_exit(*state);
    if (state->program_pidfd >= 0) ChildWatch::watch_program_exit(*state);
    if (program.gone) ChildWatch::look_at_leftovers(*state);
  }
  return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : state_(std::move(other.state_)) {}
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}
ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (!state_) return;
  Deferred deferred;
  {
    Lock lock(state_->mutex);
    ChildState& c = *state_;
    c.owner_alive = false;
    if (c.when_dropped == WhenDropped::Kill) {
      ChildWatch::kill_with_what_it_started(c);
      ChildWatch::keep_ends(c);
    }
    const std::string why = c.program + ": its process handle was dropped";
    for (auto& s : c.streams) ChildWatch::shut_stream(c, s, deferred, why);
  }
  // The I/O thread keeps the child's state until it has reaped it.
  state_.reset();
  run_all(deferred);
}

pid_t ChildProcess::pid() const { return state_ ? state_->pid : -1; }

Task<Result<size_t>> ChildProcess::write_stdin(std::span<const uint8_t> bytes) {
  auto state = state_;
  co_return co_await await_io<size_t>([&](Completion<Result<size_t>> done) {
    std::optional<Result<size_t>> now;
    {
      Lock lock(state->mutex);
      auto& s = state->streams[0];
      if (state->stopped != Stop::None) {
        now = internal_error(stopped_text(*state));
      } else if (s.fd < 0) {
        now = internal_error(state->program + ": its input is not an open pipe");
      } else if (s.write_done) {
        now = internal_error(state->program + ": a write to its input is already pending");
      } else if (bytes.empty()) {
        now = size_t{0};
      } else {
        s.write_bytes = bytes;
        s.written = 0;
        s.write_done.emplace(std::move(done));
        ChildWatch::sync(*state);
      }
    }
    if (now) return done(std::move(*now));
  });
}

void ChildProcess::close_stdin() {
  if (!state_) return;
  Deferred deferred;
  {
    Lock lock(state_->mutex);
    auto& s = state_->streams[0];
    finish(s.write_done, Result<size_t>(internal_error(state_->program + ": its input was closed")),
           deferred);
    ChildWatch::close_stream(*state_, s);
  }
  run_all(deferred);
}

Task<Result<std::vector<uint8_t>>> ChildProcess::read_some(StdStream stream, size_t max_bytes) {
  auto state = state_;
  using Bytes = std::vector<uint8_t>;
  co_return co_await await_io<Bytes>([&](Completion<Result<Bytes>> done) {
    std::optional<Result<Bytes>> now;
    {
      Lock lock(state->mutex);
      auto& s = state->streams[static_cast<size_t>(stream)];
      if (stream == StdStream::In) {
        now = invalid_input("a child's input cannot be read");
      } else if (state->stopped != Stop::None) {
        now = internal_error(stopped_text(*state));
      } else if (s.at_end) {
        now = Bytes{};
      } else if (s.fd < 0 || s.collecting || s.read_done) {
        now = internal_error(state->program + ": its " + stream_name(stream) +
                             " is not a pipe free to read");
      } else {
        s.read_max = std::max<size_t>(max_bytes, 1);
        s.read_done.emplace(std::move(done));
        ChildWatch::sync(*state);
      }
    }
    if (now) return done(std::move(*now));
  });
}

Result<void> ChildProcess::start_collecting(StdStream stream, size_t keep_bytes) {
  if (!state_ || stream == StdStream::In) return invalid_input("only a child's output is read");
  {
    Lock lock(state_->mutex);
    auto& s = state_->streams[static_cast<size_t>(stream)];
    if (s.fd < 0 || s.collecting || s.read_done)
      return internal_error(state_->program + ": its " + stream_name(stream) +
                            " is not a pipe free to read");
    s.collecting = true;
    s.keep = keep_bytes;
    ChildWatch::sync(*state_);
  }
  return {};
}

Task<Result<Captured>> ChildProcess::collected(StdStream stream) {
  auto state = state_;
  co_return co_await await_io<Captured>([&](Completion<Result<Captured>> done) {
    std::optional<Result<Captured>> now;
    {
      Lock lock(state->mutex);
      auto& s = state->streams[static_cast<size_t>(stream)];
      if (stream == StdStream::In || !s.collecting) {
        now = internal_error(state->program + ": its " + stream_name(stream) +
                             " is not being collected");
      } else if (s.collect_ended) {
        now = std::move(s.captured);
      } else if (s.collect_done) {
        now =
            internal_error(state->program + ": its " + stream_name(stream) + " is already awaited");
      } else {
        s.collect_done.emplace(std::move(done));
      }
    }
    if (now) return done(std::move(*now));
  });
}

void ChildProcess::set_deadline(std::chrono::steady_clock::time_point deadline) {
  if (!state_) return;
  Lock lock(state_->mutex);
  if (state_->stopped != Stop::None) return;
  state_->deadline = deadline;
  ChildWatch::arm_deadline(*state_);
}

void ChildProcess::set_stall_limit(std::chrono::milliseconds limit) {
  if (!state_) return;
  Lock lock(state_->mutex);
  if (state_->stopped != Stop::None) return;
  ChildWatch::clear_stall_watch(*state_);
  state_->stall_watch.emplace(limit, std::chrono::steady_clock::now());
  state_->counter_reader.emplace(state_->pid, state_->kept ? ProcessCounterReader::Root::OfReaped
                                                           : ProcessCounterReader::Root::Whole);
  // The first look only takes the counters as they are, so it comes at once: what the child
  // does from here on counts.
  ChildWatch::arm_stall_look(*state_, true);
}

void ChildProcess::clear_stall_limit() {
  if (!state_) return;
  Lock lock(state_->mutex);
  ChildWatch::clear_stall_watch(*state_);
}

void ChildProcess::send_signal(int signal) {
  if (!state_) return;
  Lock lock(state_->mutex);
  ChildWatch::signal_child(*state_, signal);
}

Task<Result<ExitStatus>> ChildProcess::wait() {
  auto state = state_;
  if (!state) co_return internal_error("waited on a child process that was moved away");
  co_return co_await await_io<ExitStatus>([&](Completion<Result<ExitStatus>> done) {
    std::optional<ExitStatus> now;
    {
      Lock lock(state->mutex);
      if (state->reaped) {
        now = state->status;
      } else {
        state->exit_waiters.push_back(std::move(done));
      }
    }
    if (now) return done(Result<ExitStatus>(*now));
  });
}

std::optional<ExitStatus> ChildProcess::try_wait() const {
  if (!state_) return std::nullopt;
  Lock lock(state_->mutex);
  if (!state_->reaped) return std::nullopt;
  return state_->status;
}

Task<Result<ExitStatus>> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  set_deadline(std::chrono::steady_clock::now() + limit);
  co_return co_await wait();
}

Task<Result<RunOutput>> run_process(ProcessOptions options, std::vector<uint8_t> input,
                                    RunLimits limits) {
  options.stdin_spec = input.empty() ? StdioSpec::null() : StdioSpec::pipe();
  options.stdout_spec = StdioSpec::pipe();
  options.stderr_spec = StdioSpec::pipe();
  ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
  if (limits.time_limit) child.set_deadline(std::chrono::steady_clock::now() + *limits.time_limit);
  if (limits.stall_limit) child.set_stall_limit(*limits.stall_limit);
  ZB_CO_TRY_VOID(child.start_collecting(StdStream::Out, limits.keep_stdout));
  ZB_CO_TRY_VOID(child.start_collecting(StdStream::Err, limits.keep_stderr));
  // Watched only now: a deadline set later would put off the stop, and a stop before the
  // collections began would leave them nothing to collect from.
  const StopWhenCancelled stop(child, std::move(limits.cancel));
  if (!input.empty()) {
    // A write cut short (the child closed its input, or its time ran out) is told by its exit
    // status, which the caller judges.
    Result<size_t> written = co_await child.write_stdin(input);
    (void)written;
    child.close_stdin();
  }
  RunOutput output;
  Result<Captured> out = co_await child.collected(StdStream::Out);
  output.out = ZB_CO_TRY(std::move(out));
  Result<Captured> err = co_await child.collected(StdStream::Err);
  output.err = ZB_CO_TRY(std::move(err));
  Result<ExitStatus> status = co_await child.wait();
  output.status = ZB_CO_TRY(std::move(status));
  co_return output;
}

}  // namespace zanbrel
