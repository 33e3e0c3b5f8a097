// How a run under the keeper ends: the keeper itself answers a stop, however wide its tree and
// whatever signal is pending for it; a host that ends, or calls exec, takes the tool with it even
// when the tool's keeper cannot answer; and once the tool has exited, what it left that writes to
// no pipe is ended at once, whoever runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/runtime.hpp"
#include "test_support/cpu/process_gone.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string bytes_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The first line the child writes, read up to its end.
std::string first_line(ChildProcess& child) {
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    auto piece = block_on(child.read_some(StdStream::Out));
    if (!piece || piece->empty()) break;
    seen += bytes_text(*piece);
  }
  return seen;
}

// The pid a line "`what`PID" of `said` gives.
std::optional<pid_t> said_pid(const std::string& said, std::string_view what) {
  const size_t at = said.find(what);
  if (at == std::string::npos) return std::nullopt;
  return std::atoi(said.c_str() + at + what.size());
}

// With the test process a subreaper, as a container's first process is, what a killed keeper's
// tree leaves comes here, and shows as this process's children: a keeper that answers reaps its
// whole tree before it exits, and leaves none.
class OrphansComeHere {
 public:
  OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~OrphansComeHere() {
    for (const pid_t orphan : came()) ::waitpid(orphan, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  std::vector<pid_t> came() const { return children_of_threads(::getpid()); }
};

TEST(Keeper, AStopIsAnsweredByTheKeeperHoweverWideItsTreeAndWhateverIsPendingForIt) {
  struct Case {
    const char* name;
    const char* script;
    bool new_session;
    int sent_first;  // a signal the host sends the program just before the stop, or 0
  };
  const Case cases[] = {
      {"a tree of 400 idle processes",
       "i=0; while [ $i -lt 400 ]; do sleep 1000 & i=$((i + 1)); done; echo ready; wait", false, 0},
      // The group's signal reaches the keeper too, from its parent, and is still pending there
      // when the end request comes.
      {"a program in a session of its own that ignores SIGUSR1, sent one",
       "trap '' USR1; sleep 1000 & echo ready; wait", true, SIGUSR1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrphansComeHere orphans;
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", c.script};
    options.new_session = c.new_session;
    auto child = ChildProcess::spawn(std::move(options));
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_EQ(first_line(*child), "ready\n");
    if (c.sent_first) child->send_signal(c.sent_first);
    const auto stop = Clock::now();
    child->set_deadline(stop);
    auto status = block_on(child->wait());
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(status->timed_out);
    std::printf("%s: ended %lld ms after the stop\n", c.name,
                static_cast<long long>((Clock::now() - stop) / 1ms));
    // A keeper killed for not answering within its two seconds leaves its tree to this process.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(orphans.came().size(), 0u);
  }
}

constexpr const char* kKeeperHostPlan = "ZANBREL_TEST_KEEPER_HOST";

// Not a test of its own: the host process of the tests below, which run this program again with
// kKeeperHostPlan set.
// - "leftover ..." runs the script after the word, which starts a helper that ends nowhere near
//   the stall limit and exits, and says how its run ended and how long it took.
// - "end", "exec" and "fork exec" start an idle program under the keeper, say the keeper's pid
//   and the program's, and wait for a line on their input; then "end" stops the run and exits at
//   once, and "exec" runs `sleep 30` in its own place. "fork exec" first forks a child that holds
//   the host's descriptors, its end of the keeper's channel among them, for 40 s, says its pid
//   too, and then does as "exec".
TEST(KeeperHost, RunsAToolThenEnds) {
  const char* plan_variable = std::getenv(kKeeperHostPlan);
  if (!plan_variable) GTEST_SKIP() << "runs only as the host process of other tests";
  const std::string plan = plan_variable;
  const auto say = [](const std::string& line) {
    ASSERT_EQ(::write(1, line.data(), line.size()), ssize_t(line.size()));
  };
  if (plan.starts_with("leftover ")) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", plan.substr(9)};
    RunLimits limits;
    limits.time_limit = std::nullopt;
    limits.stall_limit = 60s;
    const auto start = Clock::now();
    auto output = block_on(run_process(std::move(options), {}, limits));
    ASSERT_TRUE(output) << output.error().message();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return say(bytes_text(output->out.bytes) + "ended: " + output->status.describe() + " after " +
               std::to_string(took.count()) + " ms\n");
  }
  ProcessOptions options;
  options.argv = {"sleep", "1000"};
  options.stdout_spec = StdioSpec::null();
  options.stderr_spec = StdioSpec::null();
  auto child = ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(child) << child.error().message();
  std::vector<pid_t> tool;
  while ((tool = children_of_threads(child->pid())).empty()) std::this_thread::sleep_for(1ms);
  if (plan == "fork exec") {
    const pid_t forked = ::fork();
    if (forked == 0) {
      ::sleep(40);
      ::_exit(0);
    }
    say("forked " + std::to_string(forked) + "\n");
  }
  say("keeper " + std::to_string(child->pid()) + "\ntool " + std::to_string(tool[0]) + "\n");
  char go = 0;
  ASSERT_EQ(::read(0, &go, 1), 1);
  if (plan.ends_with("exec")) {
    ::execl("/bin/sleep", "sleep", "30", nullptr);
    FAIL() << "exec failed: " << std::strerror(errno);
  }
  child->set_deadline(Clock::now());
  std::exit(0);
}

ProcessOptions keeper_host(const std::string& plan) {
  ProcessOptions options;
  options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                  "--gtest_filter=KeeperHost.RunsAToolThenEnds"};
  options.environment_changes = {{kKeeperHostPlan, plan}};
  // Not under a keeper of the test's own, which would hold what the host leaves.
  options.when_dropped = WhenDropped::DetachAndReap;
  return options;
}

// Holds a process stopped as a debugger holds it, which no SIGCONT lets go, until dropped.
class DebuggerStop {
 public:
  explicit DebuggerStop(pid_t pid) : pid_(pid) {
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
      refused_ = std::strerror(errno);
      return;
    }
    ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
    int status = 0;
    ::waitpid(pid, &status, __WALL);
  }
  ~DebuggerStop() {
    if (!refused_.empty()) return;
    // Let go, or, once it has died, take the news of its death that a tracer gets first.
    if (::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) != 0) ::waitpid(pid_, nullptr, __WALL);
  }
  const std::string& refused() const { return refused_; }

 private:
  pid_t pid_;
  std::string refused_;
};

TEST(Keeper, AHostThatEndsOrCallsExecTakesTheToolWithItEvenWhenItsKeeperCannotAnswer) {
  struct Case {
    const char* name;
    const char* plan;
    bool keeper_held;
  };
  const Case cases[] = {
      {"the host ends while a debugger holds the keeper", "end", true},
      {"the host calls exec", "exec", false},
      {"the host calls exec while a child it forked holds its descriptors", "fork exec", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = keeper_host(c.plan);
    options.stdin_spec = StdioSpec::pipe();
    options.stderr_spec = StdioSpec::null();
    auto host = ChildProcess::spawn(std::move(options));
    ASSERT_TRUE(host) << host.error().message();
    std::string said;
    while (said.find("tool ") == std::string::npos || said.back() != '\n') {
      auto piece = block_on(host->read_some(StdStream::Out));
      ASSERT_TRUE(piece && !piece->empty()) << said;
      said += bytes_text(*piece);
    }
    const std::optional<pid_t> keeper = said_pid(said, "keeper ");
    const std::optional<pid_t> tool = said_pid(said, "tool ");
    ASSERT_TRUE(keeper && tool) << said;
    std::optional<DebuggerStop> held;
    if (c.keeper_held) {
      held.emplace(*keeper);
      if (!held->refused().empty()) {
        std::printf("skipped: a debugger's stop cannot be had here: %s\n", held->refused().c_str());
        ::kill(*tool, SIGKILL);
        continue;
      }
    }
    const std::vector<uint8_t> go{'\n'};
    ASSERT_TRUE(block_on(host->write_stdin(go)));
    // The tool would sleep for 1000 s; under the old keeper it ran on until the host's exec'd
    // program ended, or until the debugger let the keeper go.
    EXPECT_TRUE(gone_within(*tool, 15s));
    held.reset();
    if (const std::optional<pid_t> forked = said_pid(said, "forked ")) ::kill(*forked, SIGKILL);
    ::kill(host->pid(), SIGKILL);
    if (!gone_within(*tool, 0s)) ::kill(*tool, SIGKILL);
  }
}

// A host that may not read what its tool left (not root: a helper that made itself
// non-dumpable, or one running a set-user-id program) is not held by it once no writer is left
// on the pipes: the helpers' streams go to /dev/null.
TEST(Keeper, WhatAToolLeavesWritingToNoPipeIsEndedWhoeverRunsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the host as another user";
  // The host is this program run as uid 65534, which a checkout in a private folder keeps out.
  ProcessOptions probe = keeper_host("");
  probe.argv = {"setpriv",        "--reuid=65534", "--regid=65534",
                "--clear-groups", probe.argv[0],   "--gtest_list_tests"};
  auto runs = block_on(run_process(std::move(probe)));
  if (!runs || !runs->status.success())
    GTEST_SKIP() << "this test program cannot run as uid 65534 here";
  TemporaryFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const std::string set_uid_sleep = (folder.path() / "sleep").string();
  std::filesystem::copy_file("/bin/sleep", set_uid_sleep);
  ASSERT_EQ(::chmod(set_uid_sleep.c_str(), 04755), 0);
  struct Case {
    const char* name;
    std::string helper;
  };
  const Case cases[] = {
      {"a helper that made itself non-dumpable",
       "python3 -c 'import ctypes, time; ctypes.CDLL(None).prctl(4, 0, 0, 0, 0); time.sleep(90)'"},
      {"a helper running a set-user-id program", set_uid_sleep + " 90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = keeper_host(
        "leftover " + c.helper + " </dev/null >/dev/null 2>&1 & echo helper $!; echo answer");
    options.argv.insert(options.argv.begin(),
                        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    RunLimits limits;
    limits.time_limit = 5min;
    auto host = block_on(run_process(std::move(options), {}, limits));
    ASSERT_TRUE(host) << host.error().message();
    const std::string said = bytes_text(host->out.bytes);
    EXPECT_NE(said.find("answer\nended: exit status: 0 after "), std::string::npos)
        << said << bytes_text(host->err.bytes);
    // Held, the run ended at its 60 s stall limit.
    const std::optional<pid_t> took_ms = said_pid(said, " after ");
    ASSERT_TRUE(took_ms) << said;
    EXPECT_LT(*took_ms, 30000) << said;
    const std::optional<pid_t> helper = said_pid(said, "helper ");
    ASSERT_TRUE(helper) << said;
    EXPECT_TRUE(gone_within(*helper, 5s));
    if (!gone_within(*helper, 0s)) ::kill(*helper, SIGKILL);
  }
}

}  // namespace
}  // namespace zanbrel
