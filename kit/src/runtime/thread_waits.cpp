#include "kit/src/runtime/thread_waits.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"

namespace zanbrel {

namespace {

// The number after `key` on its line of a status file.
std::optional<uint64_t> status_field(std::string_view status, std::string_view key) {
  for (size_t at = status.find(key); at != std::string_view::npos; at = status.find(key, at + 1)) {
    if (at != 0 && status[at - 1] != '\n') continue;  // the end of a longer key
    std::string_view value = status.substr(at + key.size());
    return parse_kernel_number<uint64_t>(value.substr(0, value.find('\n')));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ThreadSchedule> read_thread_schedule(pid_t pid, pid_t tid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  const std::optional<std::string> schedstat = read_kernel_file(folder + "/schedstat");
  const std::optional<std::string> status = read_kernel_file(folder + "/status");
  if (!schedstat || !status) return std::nullopt;
  const std::optional<SchedStat> figures = parse_schedstat(*schedstat);
  if (!figures) return std::nullopt;
  const std::optional<uint64_t> voluntary = status_field(*status, "voluntary_ctxt_switches:");
  const std::optional<uint64_t> involuntary = status_field(*status, "nonvoluntary_ctxt_switches:");
  if (!voluntary || !involuntary) return std::nullopt;
  return ThreadSchedule{figures->waited_ns, *voluntary, *involuntary, figures->ran_ns,
                        figures->turns};
}

void WantedWaits::begin(Clock::time_point now) {
  std::erase_if(threads_, [&](const auto& entry) { return entry.second.look != look_; });
  const std::chrono::duration<double> since =
      last_look_ ? now - *last_look_ : Clock::duration::zero();
  fading_ = std::exp2(-since / std::chrono::duration<double>(kSwitchMemory));
  last_look_ = now;
  ++look_;
}

namespace {

// The share of a wait that counts, from the thread's voluntary and involuntary switches. One
// voluntary switch is let pass: a program that computes has made one or two while it started,
// or reading a block of a file.
double wanted_share(double voluntary, double involuntary) {
  if (involuntary <= 0) return 0;
  const double sleeps = std::max(0.0, voluntary - 1);
  return std::clamp(1 - kVoluntaryWeight * sleeps / involuntary, 0.0, 1.0);
}

// Whether the thread was taken off a processor between two looks, and its turns on one averaged
// kWorkingTurn or more.
bool holds_the_processor_a_while(const ThreadSchedule& last, const ThreadSchedule& now) {
  if (now.involuntary <= last.involuntary) return false;
  if (now.turns <= last.turns || now.ran_ns < last.ran_ns) return false;
  const auto turn = std::chrono::nanoseconds((now.ran_ns - last.ran_ns) / (now.turns - last.turns));
  return turn >= kWorkingTurn;
}

}  // namespace

void WantedWaits::add(pid_t tid, const ThreadSchedule& now) {
  auto [entry, first_seen] = threads_.try_emplace(tid);
  Thread& thread = entry->second;
  if (thread.look == look_) return;  // listed twice in one look
  // Figures below the last ones are a new thread under the same id.
  if (now.waited_ns < thread.last.waited_ns || now.voluntary < thread.last.voluntary ||
      now.involuntary < thread.last.involuntary) {
    thread = Thread{};
    first_seen = true;
  }
  const ThreadSchedule last = thread.last;
  const auto voluntary = static_cast<double>(now.voluntary - last.voluntary);
  const auto involuntary = static_cast<double>(now.involuntary - last.involuntary);
  double share = 0;
  if (first_seen) {
    // All it waited, judged by all its switches; its recent past starts from here, for a
    // thread that has long waited for work (a pipe from the host) and computes now is judged
    // by what it does now.
    share = wanted_share(voluntary, involuntary);
  } else {
    thread.voluntary = thread.voluntary * fading_ + voluntary;
    thread.involuntary = thread.involuntary * fading_ + involuntary;
    share = wanted_share(thread.voluntary, thread.involuntary);
  }
  // Two looks running: a poller's turn is lengthened now and then, a worker's always long.
  const bool long_turns = holds_the_processor_a_while(last, now);
  if (long_turns && thread.long_turns) share = 1;
  thread.long_turns = long_turns;
  total_ += static_cast<uint64_t>(static_cast<double>(now.waited_ns - last.waited_ns) * share);
  thread.last = now;
  thread.look = look_;
}

void WantedWaits::add_process(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  for (const std::string& entry : numbered_entries(folder)) {
    const std::optional<pid_t> tid = parse_kernel_number<pid_t>(entry);
    if (!tid) continue;
    if (std::optional<ThreadSchedule> schedule = read_thread_schedule(pid, *tid))
      add(*tid, *schedule);
  }
}

}  // namespace zanbrel
