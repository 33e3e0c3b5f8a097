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
//   the time and waits nearly all the rest, is not taken for stalled; but only the waits of
//   threads that wanted to run (thread_waits.hpp), for each wake-up of a sleeper waits in the
//   run queue too, and on a crowded processor or in a group held to a share of processor time
//   that adds up to most of the stretch. The waits counted in a stretch never exceed it.
// A process is judged with every process below it (ProcessCounterReader), and the children it
// has reaped are in its own counters; of the keeper a tool runs under, only those count. What the
// host may not read counts nothing: a counter that cannot be read is never taken for progress.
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
#include <vector>

#include "kit/src/runtime/socket_traffic.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"
#include "kit/src/runtime/thread_waits.hpp"

namespace zanbrel {

// What the kernel has counted for a process so far. Every figure only grows.
struct ProcessCounters {
  std::chrono::nanoseconds cpu{0};     // user and system time, with its reaped children's
  std::chrono::nanoseconds waited{0};  // its threads' time ready to run, waiting for a processor
  uint64_t bytes = 0;  // read and written through any descriptor, received and sent on TCP
};

// Reads the counters of a process and of every process below it, look after look: a tool is
// judged with all it started (a wrapper script and the program it runs, a helper that
// downloads). Each figure is the sum over the tree as it is at the look, plus what the processes
// seen at earlier looks and gone since had done. A process that appears between looks brings
// all it did since it started. The kernel's counters of a process hold its reaped children's
// too, so what a child did may count twice once it is reaped: that only delays an end.
class ProcessCounterReader {
 public:
  using Clock = std::chrono::steady_clock;

  // What of the process read itself counts.
  enum class Root {
    Whole,     // all it did, and all the children it reaped did
    OfReaped,  // only what the children it reaped did: the keeper's own work (reading its
               // signals, its channel to the host, its report, the time that takes on a
               // processor or waiting for one) is for itself, never the tool's progress
  };

  explicit ProcessCounterReader(pid_t pid, Root root = Root::Whole) : pid_(pid), root_(root) {}

  // nullopt when the process itself cannot be read: it has gone, or /proc is not there. What the
  // host may not read of a process below it (its bytes, its sockets) counts nothing: it never
  // keeps a stalled tree alive, though it may end one whose only progress is there.
  std::optional<ProcessCounters> read(Clock::time_point now = Clock::now());

 private:
  // A process's own counters at one look.
  struct Seen {
    uint64_t started = 0;  // when it started, in clock ticks after boot: a reused pid differs
    uint64_t cpu_ticks = 0;
    std::optional<uint64_t> bytes;  // none when its io may not be read
  };
  // Adds what `pid` did since the last look; false when it has gone.
  bool look_at(pid_t pid, std::unordered_map<pid_t, Seen>& seen, std::vector<HeldSocket>& sockets);

  // Whether `pid` is the root and only what it reaped counts.
  bool only_reaped(pid_t pid) const { return pid == pid_ && root_ == Root::OfReaped; }
  // The bytes `pid` read and wrote, as counted for it.
  std::optional<uint64_t> bytes_of(pid_t pid) const;

  pid_t pid_;
  Root root_;
  std::unordered_map<pid_t, Seen> processes_;  // at the last look
  uint64_t cpu_ticks_ = 0;
  uint64_t bytes_ = 0;
  WantedWaits waits_;
  SocketTraffic sockets_;
};

// The shares of one processor that count as work, and the stretch they are judged over: time on
// a processor, and time on one or waiting in the run queue for one.
inline constexpr double kBusyShare = 0.05;
inline constexpr double kRunnableShare = 0.5;
inline constexpr std::chrono::milliseconds kBusyStretch{1000};

// How late a look may come before the watch takes the gap for a pause of the host (stopped from
// a terminal, a frozen control group), in which it could not look, nor in most such cases could
// the process run. A pause shifts the judgement; it never restarts it: the time before the gap
// still counts, the gap past what is tolerated counts for nobody, and the bytes moved in it do
// not count. Judged time goes on through the gap by at least the look period and the lateness
// tolerated, so that no pattern of late looks postpones the end for good. What the process did on
// a processor over the whole gap is judged, at the same pace, for that part. A process whose last
// stretch was busy may have been stopped with the host, and the gap would thin out the stretch it
// falls in: its next stretch starts after the gap, and it is given that one stretch to show it
// works again, should its limit run out sooner. It is given so once for each busy stretch, and
// nothing more: a run of pauses still ends a process that hung.
//
// A host crowded out of its processor is starved, not paused: it runs, late, and so may the
// process, which is judged as it goes. The kernel tells the two apart. The watching thread's run
// delay (thread_run_delay.hpp) grows while it is ready to run and waits for a processor, and not
// while it is stopped or frozen; its time on a processor, while it does its own work (looks at a
// wide tree, other tools' pipes). So the pause in a look's lateness is the lateness less the
// growth of both since the last look, past kLateFloor (a lock the thread waits for).
//
// Where the run delay cannot be read, the watch guesses from the host's own lateness. Measured:
// beside 24 busy loops on its processor at nice 19, the host's looks come 0.5 s late at the
// median and up to 4.6 s late; in a control group held to 2 % of a processor, about 1 s late; at
// nice 0, under 41 ms. So a look is late when it comes more than kLateMargin times as late as the
// host's looks have lately come (the most of them, in a memory that halves every
// kLatenessMemory) and more than kLateFloor late.
//
// Either way no more than half the limit is tolerated, so that no pause alone reaches the limit
// (under a short limit, less: what worked up to a pause keeps time for a stretch after it; under
// a limit of a few milliseconds, no lateness at all).
inline constexpr std::chrono::seconds kLateFloor{1};
inline constexpr double kLateMargin = 3;
inline constexpr std::chrono::seconds kLatenessMemory{60};

// Looks at a process now and then and says when it has gone its limit without progress.
class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  StallWatch(std::chrono::milliseconds limit, Clock::time_point start);

  // How often to look: often enough to end a stalled process close to its limit.
  Clock::duration look_period() const;
  // One look at a process that runs: its counters now, the bytes the host has read from its
  // pipes since the last look (or since the watch began), and the watching thread's schedstat
  // figures now (nullopt where they cannot be read). The first look with counters takes them as
  // where the process starts from: none of them is progress. Of a look that comes late
  // (kLateFloor), only part of the gap before it is judged.
  void look(Clock::time_point now, const ProcessCounters& counters, uint64_t piped_bytes = 0,
            std::optional<SchedStat> host_thread = std::nullopt);
  // One look when only the pipes can be seen: the process has gone, and what it started holds
  // them, or its counters cannot be read.
  void look(Clock::time_point now, uint64_t piped_bytes,
            std::optional<SchedStat> host_thread = std::nullopt);
  // Whether, over the limit up to `now`, the process has had no busy stretch and moved fewer
  // bytes than the rate asks.
  bool stalled(Clock::time_point now) const;

 private:
  Clock::duration stretch() const;
  // The most lateness a look may ever be tolerated: never below zero.
  Clock::duration most_tolerated() const;
  // How late a look may come now before its gap is a pause, guessed from the host's lateness.
  Clock::duration guessed_tolerated() const;
  // The part of a look's lateness that is a pause, by the watching thread's figures now.
  Clock::duration pause_in(Clock::duration lateness, std::optional<SchedStat> host_thread) const;
  // Notes the look; the part of the time since the last one that is a pause, and not judged.
  Clock::duration note_look(Clock::time_point now, std::optional<SchedStat> host_thread);
  // The time the judgement runs on: that of the clock, the pauses taken out.
  Clock::time_point judged(Clock::time_point now) const { return now - paused_; }
  // All at judged times.
  void count_bytes(Clock::time_point at, uint64_t bytes);
  void progressed(Clock::time_point at);
  // Whether what the stretch so far holds is work over a stretch of length `over`.
  bool shows_work(Clock::duration over) const;
  // Judges the stretch that ends `at`, and begins the next.
  void judge_stretch(Clock::time_point at);
  // After a pause that came while the process worked: the next stretch begins at `at`, and the
  // process is given it to show it works again, once.
  void fresh_stretch_after(Clock::time_point at);

  std::chrono::milliseconds limit_;
  Clock::time_point last_look_;
  // The pauses so far, the most the looks have lately come late, and the watching thread's
  // figures at the last look (none where they could not be read).
  Clock::duration paused_{0};
  std::chrono::duration<double> usual_lateness_{0};
  std::optional<SchedStat> host_thread_;
  // Where the last busy stretch ended (or the watch began), judged.
  Clock::time_point last_work_;
  // The counters at the last look; none before the first.
  std::optional<ProcessCounters> last_counters_;
  // The bytes counted so far, at every judged time within the limit and the last before it.
  std::deque<std::pair<Clock::time_point, uint64_t>> bytes_at_;
  uint64_t bytes_ = 0;
  // The stretch over which processor time is judged so far: its length, gaps left out, and
  // what the process did in it.
  struct Stretch {
    Clock::duration length{0};
    std::chrono::nanoseconds ran{0};
    std::chrono::nanoseconds waited{0};
  };
  Stretch stretch_;
  // Whether the last stretch judged was busy.
  bool worked_ = false;
};

}  // namespace zanbrel
