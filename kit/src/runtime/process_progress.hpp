// Telling a child process that works, however slowly, from one that waits for something that
// never comes (a server that accepted the connection and says nothing, a FIFO nobody writes).
//
// Progress is what the kernel counts for the process:
// - a byte read or written through any descriptor (/proc/PID/io rchar and wchar: files, pipes,
//   sockets), or
// - CPU time, but only at a share of at least kBusyShare of one processor over a stretch of
//   kBusyStretch. A program blocked on the network still wakes now and then: ffmpeg's tools poll
//   their socket every 100 ms, which costs them 0.2 to 1 % of a processor while nothing arrives,
//   whereas decoding keeps a processor busy. Judging a whole stretch rather than each tick of
//   the clock keeps the occasional wake-up charged a full tick from counting as work.
// The process's own threads and its children it has reaped are counted with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zanbrel {

// What the kernel has counted for a process so far.
struct ProcessCounters {
  std::chrono::nanoseconds cpu{0};  // user and system time, with its reaped children's
  uint64_t bytes = 0;               // bytes read and written through any descriptor
};

// nullopt when they cannot be read: the process has gone, or /proc is not there.
std::optional<ProcessCounters> read_process_counters(pid_t pid);

// The share of one processor that counts as work, and the stretch it is judged over.
inline constexpr double kBusyShare = 0.05;
inline constexpr std::chrono::milliseconds kBusyStretch{1000};

// Looks at a process now and then and says when it has gone its limit without progress.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(std::chrono::milliseconds limit, Clock::time_point start);

  // How often to look: often enough to end a stalled process close to its limit.
  Clock::duration look_period() const;
  // One look at a process that runs: its counters now.
  void look(Clock::time_point now, const ProcessCounters& counters);
  // Progress seen another way (bytes through its pipes).
  void progressed(Clock::time_point now);
  // Whether the limit has passed since the last progress.
  bool stalled(Clock::time_point now) const;

 private:
  Clock::duration stretch() const;

  std::chrono::milliseconds limit_;
  Clock::time_point last_progress_;
  ProcessCounters last_counters_;
  // Where the stretch over which CPU time is judged began, and the CPU time then.
  Clock::time_point stretch_start_;
  std::chrono::nanoseconds stretch_cpu_{0};
};

}  // namespace zanbrel
