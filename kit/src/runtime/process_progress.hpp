// Telling a child process that works, however slowly, from one that waits for something that
// never comes (a server that accepted the connection and says nothing, or a byte now and then
// to keep it open; a FIFO nobody writes).
//
// Progress is what the kernel counts for the process:
// - bytes at the rate network transfers are held to: at least one a second on average over
//   the limit (and at least one byte). Bytes are those read and written through its
//   descriptors (/proc/PID/io rchar and wchar: files, pipes), those received and sent on its
//   TCP sockets (socket_traffic.hpp; recv() and send() are not in /proc/PID/io), and, once it has
//   gone, those read from the pipes what it started still holds. Holding the tools to a byte
//   rate from outside keeps their command lines as they are; their own network time-outs cannot
//   ask for a rate.
// - or a busy stretch of kBusyStretch: time on a processor of at least kBusyShare of one
//   processor, or time on one and ready to run waiting in the run queue for one of at least
//   kRunnableShare. A program blocked on the network still wakes now and then: ffmpeg's tools
//   poll their socket every 100 ms, which costs them 0.2 to 1 % of a processor while nothing
//   arrives, whereas decoding keeps a processor busy. Judging a whole stretch rather than each
//   tick of the clock keeps the occasional wake-up charged a full tick from counting as work.
//   The waiting counts so that a program crowded out of a processor, which runs under 1 % of
//   the time and waits nearly all the rest, is not taken for stalled; but only at a far higher
//   share, for each wake-up of a sleeper waits in the run queue too, and on a crowded processor
//   or in a group held to a share of processor time, that adds up to a fifth of the stretch or
//   more. A sleeper is on a processor or waiting for one only between its sleeps, so it reaches
//   half the stretch only if its wake-ups wait on average as long as it sleeps.
// The process's own threads and the children it has reaped are counted with it (their waits
// for a processor aside).
//
// A watch counts from its first look with counters, which only takes the figures then: the
// kernel's counters hold the process's whole life, and the limit may be set anew on a process
// that has worked for a while (before each frame a tool is sent, say), so taking all of them for
// progress at the first look would give a stalled process one more stretch each time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "kit/src/runtime/socket_traffic.hpp"

namespace zanbrel {

// What the kernel has counted for a process so far. Every figure only grows.
struct ProcessCounters {
  std::chrono::nanoseconds cpu{0};     // user and system time, with its reaped children's
  std::chrono::nanoseconds waited{0};  // its threads' time ready to run, waiting for a processor
  uint64_t bytes = 0;  // read and written through any descriptor, received and sent on TCP
};

// Reads one process's counters look after look. The kernel keeps some of them per thread or per
// socket and forgets them when the thread ends or the socket closes; the reader keeps the last
// figure of each, so that its totals never go down.
class ProcessCounterReader {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProcessCounterReader(pid_t pid) : pid_(pid) {}

  // nullopt when they cannot be read: the process has gone, or /proc is not there.
  std::optional<ProcessCounters> read(Clock::time_point now = Clock::now());

 private:
  std::chrono::nanoseconds look_at_threads();

  pid_t pid_;
  std::unordered_map<pid_t, uint64_t> thread_waits_;  // nanoseconds, at the last look
  std::chrono::nanoseconds waited_{0};
  SocketTraffic sockets_;
};

// The shares of one processor that count as work, and the stretch they are judged over: time on
// a processor, and time on one or waiting in the run queue for one.
inline constexpr double kBusyShare = 0.05;
inline constexpr double kRunnableShare = 0.5;
inline constexpr std::chrono::milliseconds kBusyStretch{1000};

// Looks at a process now and then and says when it has gone its limit without progress.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(std::chrono::milliseconds limit, Clock::time_point start);

  // How often to look: often enough to end a stalled process close to its limit.
  Clock::duration look_period() const;
  // One look at a process that runs: its counters now, and the bytes the host has read from its
  // pipes since the last look (or since the watch began). The first look with counters takes
  // them as where the process starts from: none of them is progress.
  void look(Clock::time_point now, const ProcessCounters& counters, uint64_t piped_bytes = 0);
  // One look when only the pipes can be seen: the process has gone, and what it started holds
  // them.
  void look(Clock::time_point now, uint64_t piped_bytes);
  // Progress that cannot be measured is taken for work (counters that cannot be read).
  void progressed(Clock::time_point now);
  // Whether, over the limit up to `now`, the process has had no busy stretch and moved fewer
  // bytes than the rate asks.
  bool stalled(Clock::time_point now) const;

 private:
  Clock::duration stretch() const;
  void count_bytes(Clock::time_point now, uint64_t bytes);

  std::chrono::milliseconds limit_;
  // Where the last busy stretch ended (or the watch began).
  Clock::time_point last_work_;
  // The counters at the last look; none before the first.
  std::optional<ProcessCounters> last_counters_;
  // The bytes counted so far, at every look within the limit and at the last look before it.
  std::deque<std::pair<Clock::time_point, uint64_t>> bytes_at_;
  uint64_t bytes_ = 0;
  // Where the stretch over which processor time is judged began, and the counters then.
  Clock::time_point stretch_start_;
  ProcessCounters stretch_counters_;
};

}  // namespace zanbrel
