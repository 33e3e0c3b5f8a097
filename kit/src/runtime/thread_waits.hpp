// The time a process's threads waited in the run queue while they wanted to run.
//
// The kernel counts for each thread the time it was ready to run and waited for a processor
// (/proc/PID/task/TID/schedstat). A thread crowded out of a processor while it computes waits
// nearly all the time, and that wait is work held up. But a thread that sleeps and wakes to look
// at a socket waits too, at each wake-up, behind whatever holds the processor: measured beside
// 24 busy loops at nice 19, a thread that polls every 100 ms waits 0.4 to 2 s a second and up to
// 6 s booked at once; in a control group held to 2 % of a processor with 4 busy loops, 0.6 to
// 1 s a second. Counted as work, that keeps a stalled tool alive for ever.
//
// The kernel's switch counts tell them apart (/proc/PID/task/TID/status). A thread that gives
// the processor back by itself (a voluntary switch) sleeps; one taken off it (an involuntary
// switch) wanted to go on. In a group held to a share of processor time, though, the kernel also
// takes a waking sleeper off the processor as the group's time runs out, so involuntary switches
// alone do not make a worker. Measured a second at a time in a group held to 2 % with 4 busy
// loops, a thread polling every 100 ms makes 4 to 7 involuntary switches and 0 to 5 voluntary
// ones, one that computes 5 to 7 involuntary ones and no voluntary one; beside 24 busy loops, a
// poller at nice 19 makes only voluntary switches, a worker about 10 involuntary ones. So each wait
// counts in the share 1 - kVoluntaryWeight x (voluntary - 1) / involuntary of the thread's recent
// switches, none when that is below 0: a worker counts whole, a poller not at all, a worker that
// also reads a block now and then most of its wait. Recent is a memory that halves every
// kSwitchMemory, for the kernel books a wait when the thread gets the processor back, often a
// look after the switch that began it, and a poller in such a group goes a second now and then
// without a voluntary switch. Replayed on the measured seconds, these figures leave a poller in
// the group at most 30 % of its waits, and a worker that made two voluntary switches while it
// started two thirds of its waits one second on.
//
// A thread that computes in turns with others (a decoder's threads handing frames to each other)
// gives the processor back often too, but it holds it a while each time it gets it, where a
// poller holds it for microseconds: a thread taken off the processor after turns on it that
// averaged kWorkingTurn or more, over each of the last two looks, counts its whole wait, whatever
// its sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace zanbrel {

inline constexpr double kVoluntaryWeight = 5;
inline constexpr std::chrono::seconds kSwitchMemory{3};
inline constexpr std::chrono::microseconds kWorkingTurn{200};

// One thread's figures, as the kernel gives them.
struct ThreadSchedule {
  uint64_t waited_ns = 0;
  uint64_t voluntary = 0;
  uint64_t involuntary = 0;
  uint64_t ran_ns = 0;  // time on a processor
  uint64_t turns = 0;   // times it was given one
};

// The figures of thread `tid` of process `pid`; nullopt when it has ended.
std::optional<ThreadSchedule> read_thread_schedule(pid_t pid, pid_t tid);

// The waits of the threads of many processes, look after look. The total never goes down: a
// thread that ends keeps what was counted for it.
class WantedWaits {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts a look at `now`: the threads not seen from here to the next begin() are forgotten.
  void begin(Clock::time_point now);
  // Counts what thread `tid` waited since the last look. A thread seen for the first time brings
  // all it has waited, judged by all its switches.
  void add(pid_t tid, const ThreadSchedule& now);
  // Adds every thread of process `pid`.
  void add_process(pid_t pid);

  std::chrono::nanoseconds total() const { return std::chrono::nanoseconds(total_); }

 private:
  struct Thread {
    ThreadSchedule last;
    // Switches over the recent past, older ones weighing less.
    double voluntary = 0;
    double involuntary = 0;
    uint64_t look = 0;        // the last look that saw it
    bool long_turns = false;  // taken off the processor after long turns, since the look before
  };

  std::unordered_map<pid_t, Thread> threads_;
  std::optional<Clock::time_point> last_look_;
  double fading_ = 1;  // what the memory keeps of its figures at this look
  uint64_t look_ = 0;
  uint64_t total_ = 0;
};

}  // namespace zanbrel
