// Prints how the stall watch judges a tool at the real 60 s limit when the host itself is held
// up: starved of a processor, stopped now and then, or stopped from a terminal. Figures only;
// nothing is asserted. Each case takes minutes. Usage: kit_stall_watch_probe CASE, where CASE is
//   crowded     ffprobe of a server that never answers, from a host pinned to one processor at
//               nice 19; once the tool has connected, 24 busy loops at nice 0 crowd that
//               processor. When the watch ended it, after the crowding began, and how long the
//               host's threads waited for a processor meanwhile (their run delay).
//   stop-cycle  the same silent probe from a host stopped (SIGSTOP, SIGCONT from outside) 12 s
//               in every 45 s, the first stop 20 s in: when it ended.
//   ctrl-z      a tool that computes for 120 s by the clock, in the host's process group and in
//               a session of its own, while the host's whole group is stopped for 90 s 10 s in:
//               whether either was ended.
//   resized     a tool that sleeps for ever and the silent probe, side by side, while the host's
//               whole group is sent SIGWINCH (a terminal resized) every 20 s: when each ended.
//   group-stops the same two while the host's whole group is stopped 5 s in every 15 s (Ctrl-Z
//               and fg): when each ended.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"
#include "test_support/cpu/slow_http_server.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;

double since(Clock::time_point start) { return Seconds(Clock::now() - start).count(); }

// A process that runs `body` and dies with this one.
pid_t fork_helper(const std::function<void()>& body) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) _exit(0);
  body();
  _exit(0);
}

void end_helper(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Sleeps `time`, ended early only by the host's death, which kills this helper anyway.
void sleep_exactly(Clock::duration time) {
  const auto until = Clock::now() + time;
  while (Clock::now() < until) std::this_thread::sleep_until(until);
}

void pin_to(int processor) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

// The run delay of each thread of this process, in seconds, by thread id.
std::vector<std::pair<std::string, double>> thread_run_delays() {
  std::vector<std::pair<std::string, double>> delays;
  for (const std::string& tid : numbered_entries("/proc/self/task")) {
    const std::optional<std::string> text =
        read_kernel_file("/proc/self/task/" + tid + "/schedstat");
    const std::optional<SchedStat> figures = text ? parse_schedstat(*text) : std::nullopt;
    if (figures) delays.emplace_back(tid, static_cast<double>(figures->waited_ns) / 1e9);
  }
  return delays;
}

// What the threads waited since `before`: in all, and the most one thread did.
std::pair<double, double> waited_since(const std::vector<std::pair<std::string, double>>& before) {
  double total = 0;
  double most = 0;
  for (const auto& [tid, now] : thread_run_delays()) {
    const auto then = std::ranges::find(before, tid, &std::pair<std::string, double>::first);
    const double waited = now - (then == before.end() ? 0 : then->second);
    total += waited;
    most = std::max(most, waited);
  }
  return {total, most};
}

Result<RunOutput> run(std::vector<std::string> argv, bool new_session) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.new_session = new_session;
  RunLimits limits;
  limits.time_limit = std::nullopt;
  limits.stall_limit = kLimit;
  return block_on(run_process(std::move(options), {}, limits));
}

void print_outcome(const char* what, const Result<RunOutput>& output, double took) {
  if (!output) {
    std::printf("%s: failed to run: %s\n", what, output.error().message().c_str());
    return;
  }
  std::printf("%s: %s after %.1f s (%s)\n", what,
              output->status.stalled ? "ended as stalled" : "finished", took,
              output->status.describe().c_str());
}

std::vector<std::string> silent_probe(const SilentServer& server) {
  return {"ffprobe", "-v", "error", "-show_format", server.url("/clip.mp4")};
}

void crowded() {
  // The processor it runs on now, among those it may use (taskset picks them).
  const int processor = ::sched_getcpu();
  // The crowd is forked before the host lowers itself, so that its loops run at nice 0.
  int go[2];
  if (::pipe(go) != 0) return;
  const pid_t crowd = fork_helper([&] {
    char byte;
    if (::read(go[0], &byte, 1) != 1) return;
    for (int i = 0; i < 24; ++i)
      fork_helper([&] {
        pin_to(processor);
        for (;;) {
        }
      });
    ::pause();
  });
  pin_to(processor);
  if (::setpriority(PRIO_PROCESS, 0, 19) != 0) std::printf("could not go to nice 19\n");
  const SilentServer server;
  const Clock::time_point start = Clock::now();
  Clock::time_point crowded_at;
  std::vector<std::pair<std::string, double>> before;
  // The crowding begins once the tool has connected: its start, crowded, would be work.
  std::jthread crowding([&] {
    pollfd pending{server.listener(), POLLIN, 0};
    ::poll(&pending, 1, 60'000);
    before = thread_run_delays();
    crowded_at = Clock::now();
    std::printf("the tool connected %.1f s in; 24 busy loops crowd processor %d from now\n",
                since(start), processor);
    if (::write(go[1], "x", 1) != 1) std::printf("the crowd did not start\n");
  });
  const Result<RunOutput> output = run(silent_probe(server), false);
  const double ended = since(crowded_at);
  crowding.join();
  const auto [total, most] = waited_since(before);
  end_helper(crowd);
  print_outcome("silent probe", output, since(start));
  std::printf("ended %.1f s after the crowding began (%.2f limits)\n", ended,
              ended / Seconds(kLimit).count());
  std::printf(
      "the host's threads waited for a processor %.1f s in all since, %.1f s the most one\n", total,
      most);
}

void stop_cycle() {
  const pid_t host = ::getpid();
  const Clock::time_point start = Clock::now();
  const pid_t stopper = fork_helper([&] {
    sleep_exactly(20s);
    for (;;) {
      ::kill(host, SIGSTOP);
      sleep_exactly(12s);
      ::kill(host, SIGCONT);
      sleep_exactly(33s);
    }
  });
  const SilentServer server;
  const Result<RunOutput> output = run(silent_probe(server), false);
  const double took = since(start);
  end_helper(stopper);
  print_outcome("silent probe, the host stopped 12 s in every 45 s", output, took);
  int stops = 0;
  double stopped = 0;
  for (double at = 20; at < took; at += 45, ++stops) stopped += std::min(12.0, took - at);
  std::printf("%d stops by then, %.1f s stopped in all\n", stops, stopped);
}

// Leads a process group, as a shell's foreground job does, and forks a helper out of it that runs
// `hold` on the group (stops it, signals it); -1 when no group can be led.
pid_t hold_own_group(const std::function<void(pid_t group)>& hold) {
  if (::getpgrp() != ::getpid() && ::setpgid(0, 0) != 0) {
    std::printf("could not lead a process group\n");
    return -1;
  }
  const pid_t group = ::getpgrp();
  return fork_helper([&] {
    ::setpgid(0, 0);  // out of the group it holds
    hold(group);
  });
}

void ctrl_z() {
  const Clock::time_point start = Clock::now();
  const pid_t stopper = hold_own_group([](pid_t group) {
    sleep_exactly(10s);
    ::kill(-group, SIGSTOP);
    sleep_exactly(90s);
    ::kill(-group, SIGCONT);
  });
  if (stopper < 0) return;
  const std::vector<std::string> computing = {"/bin/bash", "-c",
                                              "while [ $SECONDS -lt 120 ]; do :; done; echo done"};
  Result<RunOutput> in_group = internal_error("not run");
  double in_group_took = 0;
  std::jthread other([&] {
    in_group = run(computing, false);
    in_group_took = since(start);
  });
  const Result<RunOutput> own_session = run(computing, true);
  const double own_took = since(start);
  other.join();
  end_helper(stopper);
  print_outcome("computing tool in the host's group", in_group, in_group_took);
  print_outcome("computing tool in a session of its own", own_session, own_took);
}

// Runs a tool that sleeps for ever and the silent probe side by side, while `hold` is done to
// the host's whole group from outside it, and says when each ended.
void group_held(const char* what, const std::function<void(pid_t group)>& hold) {
  const Clock::time_point start = Clock::now();
  const pid_t holder = hold_own_group(hold);
  if (holder < 0) return;
  const SilentServer server;
  Result<RunOutput> sleeper = internal_error("not run");
  double sleeper_took = 0;
  std::jthread other([&] {
    sleeper = run({"sleep", "1000"}, false);
    sleeper_took = since(start);
  });
  const Result<RunOutput> probe = run(silent_probe(server), false);
  const double probe_took = since(start);
  other.join();
  end_helper(holder);
  std::printf("%s:\n", what);
  print_outcome("a tool that sleeps for ever", sleeper, sleeper_took);
  print_outcome("silent probe", probe, probe_took);
}

void resized() {
  group_held("the host's group sent SIGWINCH every 20 s", [](pid_t group) {
    for (;;) {
      sleep_exactly(20s);
      ::kill(-group, SIGWINCH);
    }
  });
}

void group_stops() {
  group_held("the host's group stopped 5 s in every 15 s", [](pid_t group) {
    for (;;) {
      sleep_exactly(10s);
      ::kill(-group, SIGSTOP);
      sleep_exactly(5s);
      ::kill(-group, SIGCONT);
    }
  });
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string which = argc > 1 ? argv[1] : "";
  if (this_thread_schedstat()) {
    std::printf("this kernel counts the threads' run delay\n");
  } else {
    std::printf("the run delay cannot be read here: the watch guesses from its own lateness\n");
  }
  if (which == "crowded") {
    crowded();
  } else if (which == "stop-cycle") {
    stop_cycle();
  } else if (which == "ctrl-z") {
    ctrl_z();
  } else if (which == "resized") {
    resized();
  } else if (which == "group-stops") {
    group_stops();
  } else {
    std::fprintf(stderr, "usage: %s crowded|stop-cycle|ctrl-z|resized|group-stops\n", argv[0]);
    return 2;
  }
}
