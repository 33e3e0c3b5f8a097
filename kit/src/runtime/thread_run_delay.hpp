// How long the calling thread has waited for a processor while it was ready to run, and how long
// it has run on one.
//
// The kernel counts both for each thread (the first two fields of /proc/thread-self/schedstat,
// in nanoseconds). The wait grows while the thread is runnable and waits in the run queue, behind
// busy programs or for its control group's share of processor time, and not while the thread
// sleeps, nor while it is stopped (SIGSTOP, a stop from a terminal) or frozen with its group. So
// it tells a thread that was starved from one that was held; and the time on a processor, a
// thread that was late for its own work.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zanbrel {

// A schedstat text: time on a processor and time waiting for one, in nanoseconds, and the turns
// on one.
struct SchedStat {
  uint64_t ran_ns = 0;
  uint64_t waited_ns = 0;
  uint64_t turns = 0;
};

// The figures of a schedstat text; nullopt when it does not start with three numbers.
std::optional<SchedStat> parse_schedstat(std::string_view text);

// The calling thread's figures so far; nullopt where the kernel does not count them: no /proc, or
// a kernel that keeps no such figures (it answers "0 0 0", though the thread asking runs and so
// has run).
std::optional<SchedStat> this_thread_schedstat();

}  // namespace zanbrel
