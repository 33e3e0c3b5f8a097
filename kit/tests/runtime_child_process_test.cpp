// Child processes awaited from tasks: exit statuses, captured streams, floods in both
// directions, time-outs, stalls, children that die while being written to, children let go of
// and still reaped, and many children waited on at once by a pool of 2 workers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/fork_advice.hpp"
#include "kit/src/runtime/keeper_host.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/reactor.hpp"
#include "kit/src/runtime/runtime.hpp"
#include "test_support/cpu/cpu_group.hpp"
#include "test_support/cpu/forked_child.hpp"
#include "test_support/cpu/loopback_listener.hpp"
#include "test_support/cpu/process_gone.hpp"
#include "test_support/cpu/scoped_env.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProcessOptions command(std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  return options;
}

RunLimits within(std::chrono::milliseconds time_limit, size_t keep_stderr = 64 << 10) {
  RunLimits limits;
  limits.time_limit = time_limit;
  limits.keep_stderr = keep_stderr;
  return limits;
}

ProcessOptions shell(std::string script, std::vector<std::string> args = {}) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", std::move(script), "sh"};
  for (auto& a : args) options.argv.push_back(std::move(a));
  return options;
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<uint8_t> random_bytes(size_t n) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

Result<RunOutput> run(ProcessOptions options, std::vector<uint8_t> input = {},
                      RunLimits limits = {}) {
  return block_on(run_process(std::move(options), std::move(input), limits));
}

TEST(ChildProcess, ExitStatusesAndDescriptions) {
  struct Case {
    const char* script;
    int code;
    int signal;
    const char* description;
  };
  const Case cases[] = {
      {"exit 0", 0, 0, "exit status: 0"},
      {"exit 3", 3, 0, "exit status: 3"},
      {"kill -TERM $$", -1, SIGTERM, "signal: 15 (SIGTERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto output = run(shell(c.script));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->status.code, c.code);
    EXPECT_EQ(output->status.signal, c.signal);
    EXPECT_EQ(output->status.success(), c.code == 0);
    EXPECT_EQ(output->status.describe(), c.description);
  }
}

// The program's status is its own under the keeper too: the keeper reports it before it exits,
// and exits as the program did, by its signal but without a core of its own. Without a whole
// report (a keeper killed before it could give one), the keeper's status is all there is.
TEST(ChildProcess, AKeptRunsStatusIsTheOneItsKeeperReports) {
  struct Case {
    const char* name;
    int keeper;
    std::string report;  // the bytes on the report pipe after the start's
    int code;
    int signal;
    bool core_dumped;
  };
  auto bytes = [](int status) { return std::string(reinterpret_cast<char*>(&status), 4); };
  const Case cases[] = {
      {"an exit", 3 << 8, bytes(3 << 8), 3, 0, false},
      {"a core dump", SIGABRT, bytes(SIGABRT | WCOREFLAG), -1, SIGABRT, true},
      {"a keeper killed before it reported", SIGKILL, "", -1, SIGKILL, false},
      {"half a report", 127 << 8, bytes(SIGSEGV | WCOREFLAG).substr(0, 2), 127, 0, false},
      {"a report of no end (a stop)", 1 << 8, bytes((SIGSTOP << 8) | 0x7f), 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], c.report.data(), c.report.size()), ssize_t(c.report.size()));
    ::close(ends[1]);
    const ExitStatus status = detail::kept_exit_status(c.keeper, ends[0]);
    ::close(ends[0]);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal);
    EXPECT_EQ(status.core_dumped, c.core_dumped);
  }
}

// A program that dumps core is seen to, run under the keeper as run directly, where the machine
// lets it dump (a core file in its working folder, here a folder of the test's).
TEST(ChildProcess, ACoreDumpIsTheProgramsOwn) {
  TemporaryFolder folder;
  for (const int signal : {SIGABRT, SIGQUIT}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    auto dump = [&](WhenDropped when_dropped) {
      ProcessOptions options =
          shell(std::string("ulimit -c unlimited && kill -") + sigabbrev_np(signal) + " $$");
      options.working_directory = folder.path().string();
      options.when_dropped = when_dropped;
      return run(options);
    };
    auto direct = dump(WhenDropped::DetachAndReap);
    ASSERT_TRUE(direct) << direct.error().message();
    if (!direct->status.core_dumped) {
      std::printf("skipped: this machine dumps no core here (%s, see core_pattern and ulimit -c)\n",
                  direct->status.describe().c_str());
      GTEST_SKIP();
    }
    auto kept = dump(WhenDropped::Kill);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->status.signal, signal);
    EXPECT_TRUE(kept->status.core_dumped);
  }
}

TEST(ChildProcess, RefusesWhatCannotRun) {
  EXPECT_FALSE(ChildProcess::spawn({}));
  EXPECT_FALSE(ChildProcess::spawn(command({"/bin/echo", std::string("a\0b", 3)})));

  // What fails in the child before the program runs comes back with the system's reason, and
  // a program that cannot be run also with what was looked for where. In `refusing`, "tool" may
  // not be run and "text" is no program (and not a script either); the scripts in `scripts`
  // name interpreters that are missing.
  TemporaryFolder folder;
  const auto refusing = folder.path() / "refusing";
  const auto scripts = folder.path() / "scripts";
  const std::string missing = (folder.path() / "missing").string();
  std::filesystem::create_directory(refusing);
  std::filesystem::create_directory(scripts);
  std::ofstream(refusing / "tool") << "exit 0";
  std::ofstream(refusing / "text") << "exit 0";
  std::ofstream(scripts / "orphan") << "#! /nonexistent/interpreter -x\nexit 0\n";
  std::ofstream(scripts / "odd") << "#!/no/such\x1b[2J\tsh\n";
  for (const auto& file : {refusing / "text", scripts / "orphan", scripts / "odd"})
    std::filesystem::permissions(file, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  struct Case {
    const char* name;
    ProcessOptions options;
    std::string message;
    std::string host_path = "/usr/bin:/bin";
  };
  ProcessOptions in_missing_folder = command({"true"});
  in_missing_folder.working_directory = missing;
  ProcessOptions from_missing_file = command({"cat"});
  from_missing_file.stdin_spec = StdioSpec::file(missing);
  ProcessOptions relative = command({"./orphan"});
  relative.working_directory = scripts.string();
  ProcessOptions started_directly = command({(scripts / "orphan").string()});
  started_directly.when_dropped = WhenDropped::DetachAndReap;
  const std::string no_file = ": No such file or directory (os error 2)";
  const std::string no_interpreter =
      " could not be run, its interpreter /nonexistent/interpreter was not found" + no_file;
  const std::string refused = " may not be run: Permission denied (os error 13)";
  const Case cases[] = {
      {"a working folder that is missing", in_missing_folder, "IO error" + no_file},
      {"an input file that is missing", from_missing_file, "IO error" + no_file},
      // Missing from both folders of the search path, the second holding other programs.
      {"a name found nowhere along PATH", command({"zanbrel-no-such-program"}),
       "IO error: zanbrel-no-such-program was not found along the search path " + missing + ":" +
           refusing.string() + no_file,
       missing + ":" + refusing.string()},
      {"a path to no file", command({missing + "/tool"}),
       "IO error: " + missing + "/tool was not found" + no_file},
      {"a file that may not be run", command({(refusing / "tool").string()}),
       "IO error: " + (refusing / "tool").string() + refused},
      {"a file that is no program", command({(refusing / "text").string()}),
       "IO error: " + (refusing / "text").string() +
           " is not a program this system can run: Exec format error (os error 8)"},
      // Missing from the first folder, found but refused in the second.
      {"a name found along PATH only where it may not be run", command({"tool"}),
       "IO error: " + (refusing / "tool").string() + refused, missing + ":" + refusing.string()},
      {"a script whose interpreter is missing", command({(scripts / "orphan").string()}),
       "IO error: " + (scripts / "orphan").string() + no_interpreter},
      {"such a script found along PATH", command({"orphan"}),
       "IO error: " + (scripts / "orphan").string() + no_interpreter,
       missing + ":" + scripts.string()},
      {"such a script named from its working folder", relative,
       "IO error: ./orphan" + no_interpreter},
      {"such a script started without the keeper", started_directly,
       "IO error: " + (scripts / "orphan").string() + no_interpreter},
      {"an interpreter whose name would drive a terminal", command({(scripts / "odd").string()}),
       "IO error: " + (scripts / "odd").string() +
           " could not be run, its interpreter /no/such\\u{1b}[2J was not found" + no_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv path;
    path.set("PATH", c.host_path);
    auto child = ChildProcess::spawn(c.options);
    ASSERT_FALSE(child);
    EXPECT_TRUE(child.error().is<errors::IoFailed>());
    EXPECT_EQ(child.error().message(), c.message);
  }

  // A folder along PATH whose file of that name may not be run is passed over.
  const auto runnable = folder.path() / "runnable";
  std::filesystem::create_directory(runnable);
  std::filesystem::create_symlink("/bin/true", runnable / "tool");
  ScopedEnv path;
  path.set("PATH", refusing.string() + ":" + runnable.string());
  auto output = run(command({"tool"}));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_TRUE(output->status.success());
}

TEST(ChildProcess, ErrorsShowTheProgramEscaped) {
  TemporaryFolder folder;
  const auto program = folder.path() / "tool\x1b[2J\nname";
  std::filesystem::create_symlink("/bin/true", program);
  auto error = block_on([](ProcessOptions o) -> Task<Result<size_t>> {
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(o)));
    const uint8_t byte = 0;
    co_return co_await child.write_stdin(std::span(&byte, 1));  // its input is the null device
  }(command({program.string()})));
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message(), "Internal error: " + folder.path().string() +
                                         "/tool\\u{1b}[2J\\nname: its input is not an open pipe");
}

TEST(ChildProcess, ArgumentsReachTheProgramAsRawBytes) {
  // Shell syntax, quotes, newlines and bytes that are not UTF-8 arrive unchanged.
  const std::string awkward = "-x; rm -rf / $(id) 'q\" \n\xff\xfe *";
  auto output = run(shell("printf '%s' \"$1\"", {awkward}));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_EQ(text(output->out.bytes), awkward);
}

TEST(ChildProcess, EnvironmentAndWorkingFolder) {
  TemporaryFolder folder;
  ::setenv("ZANBREL_CHILD_TEST_HOST", "host", 1);
  auto options = shell("printf '%s|%s|%s|' \"$KEPT\" \"$ZANBREL_CHILD_TEST_HOST\" \"$GONE\"; pwd");
  options.environment_changes = {{"KEPT", "kept value"}, {"GONE", "x"}, {"GONE", std::nullopt}};
  options.working_directory = folder.path().string();
  auto inherited = run(options);
  ASSERT_TRUE(inherited) << inherited.error().message();
  EXPECT_EQ(text(inherited->out.bytes), "kept value|host||" + folder.path().string() + "\n");

  options.inherit_environment = false;
  auto clean = run(options);
  ASSERT_TRUE(clean) << clean.error().message();
  EXPECT_EQ(text(clean->out.bytes), "kept value|||" + folder.path().string() + "\n");
  ::unsetenv("ZANBREL_CHILD_TEST_HOST");
}

TEST(ChildProcess, StreamsToAndFromFiles) {
  TemporaryFolder folder;
  const auto in = folder.path() / "in.txt";
  const auto out = folder.path() / "out.txt";
  std::ofstream(in) << "from a file";
  ProcessOptions options = command({"cat"});
  options.stdin_spec = StdioSpec::file(in.string());
  options.stdout_spec = StdioSpec::file(out.string());
  options.stderr_spec = StdioSpec::null();
  auto status = block_on([](ProcessOptions o) -> Task<Result<ExitStatus>> {
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(o)));
    co_return co_await child.wait();
  }(options));
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_TRUE(status->success());
  std::ifstream written(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "from a file");
}

TEST(ChildProcess, HostDescriptorsSignalsAndMasksAreNotInherited) {
  // A descriptor the host left inheritable, SIGPIPE ignored and SIGUSR1 blocked in the host:
  // the child has none of them.
  const int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 50);
  ASSERT_GE(leaked, 50);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto output = run(shell("test -e /proc/self/fd/" + std::to_string(leaked) +
                          " && echo leaked; grep -E '^Sig(Blk|Ign)' /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(leaked);
  ASSERT_TRUE(output) << output.error().message();
  const std::string seen = text(output->out.bytes);
  EXPECT_EQ(seen.find("leaked"), std::string::npos);
  EXPECT_NE(seen.find("SigBlk:\t0000000000000000"), std::string::npos) << seen;
  const size_t ignored_at = seen.find("SigIgn:\t");
  ASSERT_NE(ignored_at, std::string::npos) << seen;
  const uint64_t ignored = std::stoull(seen.substr(ignored_at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (uint64_t{1} << (SIGPIPE - 1)), 0u) << seen;
}

TEST(ChildProcess, FloodsOnAllThreeStreamsAtOnceNeverDeadlock) {
  // The child fills its error and output pipes before it reads any input, so a host that
  // wrote its input first, or read one stream at a time, would wait for ever.
  const size_t n = 4'000'000;
  auto options = shell("head -c " + std::to_string(n) + " /dev/zero >&2; head -c " +
                       std::to_string(n) + " /dev/zero; wc -c");
  auto output = run(options, random_bytes(n), within(60s, 1000));
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_TRUE(output->status.success()) << output->status.describe();
  ASSERT_EQ(output->out.bytes.size(), n + std::to_string(n).size() + 1);
  EXPECT_EQ(text({output->out.bytes.end() - 8, output->out.bytes.end()}), "4000000\n");
  EXPECT_FALSE(output->out.truncated);
  // Only the last 1000 bytes of the error stream are kept.
  EXPECT_EQ(output->err.bytes, std::vector<uint8_t>(1000, 0));
  EXPECT_TRUE(output->err.truncated);
}

TEST(ChildProcess, BytesComeBackThroughCatUnchanged) {
  const auto bytes = random_bytes(3'000'000);
  auto output = run(command({"cat"}), bytes);
  ASSERT_TRUE(output) << output.error().message();
  EXPECT_TRUE(output->status.success());
  EXPECT_TRUE(output->out.bytes == bytes);
}

TEST(ChildProcess, TimeLimitKillsTheChildAndItsSession) {
  struct Case {
    const char* name;
    bool new_session;
  };
  for (const Case c : {Case{"same session", false}, Case{"own session", true}}) {
    SCOPED_TRACE(c.name);
    // The grandchild keeps the output pipe open after its parent is gone.
    auto options = shell("sleep 30 & echo started; sleep 30");
    options.new_session = c.new_session;
    // Time enough for the shell to start and say so on a crowded machine; the run ends long
    // before the 30 s its grandchild holds the output.
    const auto start = Clock::now();
    auto output = run(options, {}, within(3s));
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_TRUE(output->status.timed_out);
    EXPECT_EQ(output->status.signal, SIGKILL);
    EXPECT_FALSE(output->status.success());
    EXPECT_EQ(output->status.describe(), "signal: 9 (SIGKILL), stopped after its time limit");
    EXPECT_EQ(text(output->out.bytes), "started\n");
  }
}

// A loopback server that sends the one client it takes `chunk` bytes every `period`, `total`
// bytes in all, and then closes the connection.
class SlowServer {
 public:
  SlowServer(size_t total, size_t chunk, std::chrono::milliseconds period) {
    if (listener_.fd() < 0) return;
    thread_ = std::thread([this, total, chunk, period] {
      const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const std::vector<char> bytes(chunk, 'x');
      for (size_t sent = 0; sent < total && !closing_; sent += chunk) {
        if (::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(period);
      }
      ::close(client);
    });
  }
  ~SlowServer() {
    closing_ = true;
    ::shutdown(listener_.fd(), SHUT_RDWR);  // ends an accept that no client came to
    if (thread_.joinable()) thread_.join();
  }
  std::string port() const { return std::to_string(listener_.port()); }

 private:
  LoopbackListener listener_;
  std::atomic<bool> closing_ = false;
  std::thread thread_;
};

// The keepers this process's tools run under.
std::vector<pid_t> keepers_of_this_process() {
  std::vector<pid_t> keepers;
  for (const pid_t child : children_of_threads(::getpid())) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    if (std::getline(comm, name) && std::string_view("zanbrel-tool-keeper").starts_with(name))
      keepers.push_back(child);
  }
  return keepers;
}

TEST(ChildProcess, AStallLimitEndsOnlyChildrenThatMakeNoProgress) {
  constexpr auto kLimit = 1500ms;
  constexpr auto kCrowdedLimit = 3000ms;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool new_session;
    bool stalled;
    std::string output;
    bool leaves_child = false;  // writes the pid of a child it leaves running to its error output
    std::chrono::milliseconds limit = kLimit;
    // Processes that spin while it runs: on the child's processor, or in the control group the
    // child joins.
    enum { None, OnProcessor, InGroup } crowd = None;
    // A signal sent to the keeper it runs under every 300 ms while it runs (0: none).
    int keeper_signal = 0;
  };
  const std::string dots(35, '.');
  // 4000 bytes over 4 s, received with recv(), which /proc/PID/io does not count.
  SlowServer server(4000, 100, 100ms);
  const std::string receive =
      "import socket, sys\n"
      "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
      "n = 0\n"
      "while b := s.recv(4096): n += len(b)\n"
      "print(n)\n";
  SlowServer wrapped_server(4000, 100, 100ms);
  const std::string processor = std::to_string(::sched_getcpu());
  // Held to 2 ms of processor time in each 100 ms, shared with 4 busy loops.
  const CpuGroup group(2000us, 100000us);
  // Wakes every 100 ms for 12 s, as a tool polls a silent server, once `moving` has moved it
  // onto the crowded processor or into the group, with sys.argv[1]: a start on the crowded
  // processor would be work held up, and counted as such.
  auto sleeper = [](std::string moving, std::string where) -> std::vector<std::string> {
    return {"/usr/bin/python3", "-c",
            "import os, sys, time\n" + moving +
                "\nfor _ in range(120): time.sleep(0.1)\n"
                "print('slept')\n",
            std::move(where)};
  };
  const std::vector<Case> cases = {
      {"sleeps", {"/bin/sh", "-c", "echo started; exec sleep 30"}, false, true, "started\n"},
      // Its child is killed with it, so nothing holds the output pipe.
      {"sleeps with a child",
       {"/bin/sh", "-c", "sleep 30 & echo started; sleep 30"},
       true,
       true,
       "started\n"},
      // Gone at once, but the child it left holds the pipes and writes nothing: the run is cut
      // short, and the child is killed with its group, while the status is the program's own.
      {"leaves a silent child",
       {"/bin/sh", "-c", "sleep 30 & echo $! >&2; echo started"},
       true,
       true,
       "started\n",
       true},
      {"writes a byte every 100 ms",
       {"/bin/sh", "-c", "i=0; while [ $i -lt 35 ]; do printf .; sleep 0.1; i=$((i+1)); done"},
       false,
       false,
       dots},
      // A byte every 2 s for 10 s falls short of the 3 bytes over 3 s the limit asks for.
      {"writes a byte every 2 s",
       {"/usr/bin/python3", "-c",
        "import sys, time\n"
        "for _ in range(5): sys.stderr.write('.'); sys.stderr.flush(); time.sleep(2)"},
       false,
       true,
       "",
       false,
       3000ms},
      {"receives a slow steady stream",
       {"/usr/bin/python3", "-c", receive, server.port()},
       false,
       false,
       "4000\n"},
      // No byte in or out after starting, only the processor for 3 to 4 s.
      {"computes without a byte",
       {"/bin/bash", "-c", "while [ $SECONDS -lt 4 ]; do :; done; echo done"},
       false,
       false,
       "done\n"},
      // The same on a processor shared with 24 others, which leaves it 4 % of one. Crowded here
      // or in a group held to 2 % (below), its waits are booked in lumps, and on a machine
      // crowded from outside too a stretch now and then gets too little of them to count: a
      // limit of three stretches, and twice that of work, which a watch blind to its waits
      // would end.
      {"computes on a crowded processor",
       {"taskset", "-c", processor, "/bin/bash", "-c",
        "while [ $SECONDS -lt 6 ]; do :; done; echo done"},
       false,
       false,
       "done\n",
       false,
       kCrowdedLimit,
       Case::OnProcessor},
      // Its processor time is the wrapper's child's: the wrapper only waits.
      {"wraps, without exec, a program that computes",
       {"/bin/sh", "-c", "/bin/bash -c 'while [ $SECONDS -lt 4 ]; do :; done'; echo done"},
       false,
       false,
       "done\n"},
      {"wraps, without exec, a program that receives a slow steady stream",
       {"/bin/sh", "-c", "/usr/bin/python3 -c \"$1\" \"$2\"; echo wrapped", "sh", receive,
        wrapped_server.port()},
       false,
       false,
       "4000\nwrapped\n"},
      // At nice 19 its wake-ups wait for the processor for seconds, booked in lumps a few
      // seconds apart: a limit spanning several of them.
      {"waits at nice 19 on a crowded processor",
       sleeper("os.sched_setaffinity(0, {int(sys.argv[1])}); os.nice(19)", processor), false, true,
       "", false, 6000ms, Case::OnProcessor},
      {"waits in a group held to 2 %",
       sleeper("open(sys.argv[1], 'w').write(str(os.getpid()))", group.tasks()), false, true, "",
       false, kLimit, Case::InGroup},
      {"computes in a group held to 2 %",
       {"/bin/bash", "-c", "echo $$ > \"$1\"; while [ $SECONDS -lt 6 ]; do :; done; echo done",
        "bash", group.tasks()},
       false,
       false,
       "done\n",
       false,
       kCrowdedLimit,
       Case::InGroup},
      // The keeper reads each signal it is sent (a terminal resized): its own reads are no work
      // of the program's.
      {"sleeps, its keeper sent SIGWINCH every 300 ms",
       {"/bin/sh", "-c", "echo started; exec sleep 30"},
       false,
       true,
       "started\n",
       false,
       kLimit,
       Case::None,
       SIGWINCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.crowd == Case::InGroup && !group.usable()) {
      std::printf("skipped \"%s\": cannot make a cpu control group here (needs root)\n", c.name);
      continue;
    }
    // 24 on the processor leave the child 4 % of it; 4 in the group share its 2 % with it.
    const int crowd_size = c.crowd == Case::OnProcessor ? 24 : c.crowd == Case::InGroup ? 4 : 0;
    std::vector<ChildProcess> crowd;
    for (int i = 0; i < crowd_size; ++i) {
      auto spinning = ChildProcess::spawn(
          c.crowd == Case::OnProcessor
              ? command({"taskset", "-c", processor, "/bin/sh", "-c", "while :; do :; done"})
              : command({"/bin/sh", "-c", "echo $$ > \"$1\"; while :; do :; done", "sh",
                         group.tasks()}));
      ASSERT_TRUE(spinning) << spinning.error().message();
      crowd.push_back(std::move(*spinning));
    }
    ProcessOptions options = command(c.argv);
    options.new_session = c.new_session;
    RunLimits limits;
    limits.time_limit = std::nullopt;
    limits.stall_limit = c.limit;
    const auto start = Clock::now();
    std::optional<std::jthread> signaller;
    if (c.keeper_signal)
      signaller.emplace([&c](std::stop_token stop) {
        while (!stop.stop_requested()) {
          for (const pid_t keeper : keepers_of_this_process()) ::kill(keeper, c.keeper_signal);
          std::this_thread::sleep_for(300ms);
        }
      });
    auto output = run(options, {}, limits);
    const auto took = Clock::now() - start;
    signaller.reset();
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_EQ(output->status.stalled, c.stalled);
    EXPECT_EQ(output->status.success(), !c.stalled);
    EXPECT_EQ(text(output->out.bytes), c.output);
    // Short of the 30 s a sleeping program lasts; a sleeper not ended says so in its status.
    EXPECT_LT(took, 25s);
    if (c.stalled) {
      EXPECT_GE(took, c.limit);
      EXPECT_EQ(output->status.signal, c.leaves_child ? 0 : SIGKILL);
      EXPECT_EQ(output->status.describe(),
                c.leaves_child ? "exit status: 0, but what it left running held its output and "
                                 "was stopped after making no progress for its stall limit"
                               : "signal: 9 (SIGKILL), stopped after making no progress for its "
                                 "stall limit");
    }
    if (c.leaves_child) {
      const pid_t left = std::stoi(text(output->err.bytes));
      EXPECT_TRUE(gone_within(left, 5s));
    }
  }
}

// A program's exit ends its run, as a shell's $(...) ends: only what still holds its output is
// waited for, judged as the program was; whatever else it left is ended at once, also when the
// run has no limits. Each leaves a process that sleeps 25 s and writes its pid to the error
// output.
TEST(ChildProcess, AProgramsExitEndsItsRunButForWhatHoldsItsOutput) {
  const std::string detached_idle = "setsid sleep 25 </dev/null >/dev/null 2>&1 & echo $! >&2";
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::chrono::milliseconds> stall_limit;
    std::string output;
    std::chrono::milliseconds at_least{0};
  };
  const Case cases[] = {
      {"it leaves a detached idle process", detached_idle + "; echo result", 60s, "result\n"},
      {"it leaves a detached idle process, with no limits", detached_idle + "; echo result",
       std::nullopt, "result\n"},
      {"its child holds its output for 8 s",
       "(sleep 8; echo late; " + detached_idle + ") & echo early", 60s, "early\nlate\n", 7900ms},
      // The holder starts the idle process after the program's exit, and sees it ended while it
      // still holds the output itself. It starts it itself: a $(...) in between would hold
      // neither pipe either, and be ended too if a busy machine kept it past a tenth of a second.
      {"what holds its output starts a process that holds nothing",
       "(sleep 0.5; setsid sleep 25 </dev/null >/dev/null 2>&1 & p=$!; echo $p >&2; sleep 1.5; "
       "kill -0 $p 2>/dev/null && echo alive || echo gone; echo late) & echo early",
       60s, "early\ngone\nlate\n", 2s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLimits limits;
    limits.time_limit = std::nullopt;
    limits.stall_limit = c.stall_limit;
    const auto start = Clock::now();
    auto output = run(shell(c.script), {}, limits);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(output) << output.error().message();
    EXPECT_TRUE(output->status.success()) << output->status.describe();
    EXPECT_EQ(text(output->out.bytes), c.output);
    EXPECT_GE(took, c.at_least);
    // Short of the 25 s the idle process lasts: the run did not wait for it.
    EXPECT_LT(took, 20s);
    const std::string left = text(output->err.bytes);
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(gone_within(std::stoi(left), 5s)) << left;
    if (!gone_within(std::stoi(left), 0s)) ::kill(std::stoi(left), SIGKILL);
  }
}

// The host stopped, as a stop from a terminal stops it with its children: here its I/O thread is
// held up, so that the stall watch's looks come late, and the child's whole group, the keeper and
// the program, is stopped meanwhile. A child that computes before and after is not ended for the
// gap.
TEST(ChildProcess, AChildThatComputesOutlastsAStopOfTheHostLongerThanItsStallLimit) {
  auto reactor = detail::Reactor::shared();
  ASSERT_TRUE(reactor) << reactor.error().message();
  auto status = block_on([&]() -> Task<Result<ExitStatus>> {
    ProcessOptions options = command({"/bin/bash", "-c", "while [ $SECONDS -lt 12 ]; do :; done"});
    options.new_session = true;
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
    // Short enough that the little the child computed before the stop is no busy stretch
    // over the whole gap.
    child.set_stall_limit(600ms);
    ZB_CO_TRY_VOID(co_await sleep_for(1500ms));
    (*reactor)->post([group = child.pid()] {
      ::kill(-group, SIGSTOP);
      std::this_thread::sleep_for(8s);
      ::kill(-group, SIGCONT);
    });
    co_return co_await child.wait_for(30s);
  }());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_FALSE(status->stalled);
  EXPECT_TRUE(status->success()) << status->describe();
}

// A child waiting on the host (an encoder between two frames) is never stalled, however long;
// once the host waits on it again, a new limit runs from then.
TEST(ChildProcess, AClearedStallLimitLetsTheChildWaitUntilItIsSetAgain) {
  auto outcome = block_on([]() -> Task<Result<std::pair<bool, std::chrono::nanoseconds>>> {
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(command({"sleep", "30"})));
    child.set_stall_limit(1000ms);
    child.clear_stall_limit();
    for (int i = 0; i < 20; ++i) {
      child.set_stall_limit(1000ms);
      ZB_CO_TRY_VOID(co_await sleep_for(100ms));
    }
    child.clear_stall_limit();
    ZB_CO_TRY_VOID(co_await sleep_for(2500ms));
    const bool alive = !child.try_wait();
    const auto set_again = Clock::now();
    child.set_stall_limit(1000ms);
    Result<ExitStatus> status = co_await child.wait_for(10s);
    if (!ZB_CO_TRY(std::move(status)).stalled) co_return internal_error("not ended as stalled");
    co_return std::pair{alive, Clock::now() - set_again};
  }());
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(outcome->first);
  EXPECT_GE(outcome->second, 1000ms);
  EXPECT_LT(outcome->second, 5s);
}

TEST(ChildProcess, ChildThatDiesWhileWrittenToEndsTheWriteWithoutSigpipe) {
  // SIGPIPE at its default action would end this test program.
  struct sigaction dfl {
  }, previous{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &previous);
  auto outcome = block_on([]() -> Task<Result<std::pair<size_t, ExitStatus>>> {
    ProcessOptions options = shell("head -c 10 >/dev/null; exit 4");
    options.stdin_spec = StdioSpec::pipe();
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
    const std::vector<uint8_t> big(16 << 20, 'x');
    Result<size_t> written = co_await child.write_stdin(big);
    const size_t taken = ZB_CO_TRY(std::move(written));
    Result<ExitStatus> status = co_await child.wait_for(10s);
    co_return std::pair{taken, ZB_CO_TRY(std::move(status))};
  }());
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_LT(outcome->first, size_t{16} << 20);
  EXPECT_EQ(outcome->second.code, 4);
}

TEST(ChildProcess, ReadsPiecesAndDroppingTheHandleKillsAndReaps) {
  pid_t pid = -1;
  auto outcome = block_on([](pid_t& pid) -> Task<Result<std::string>> {
    ProcessOptions options = command({"cat"});
    options.stdin_spec = StdioSpec::pipe();
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
    pid = child.pid();
    const std::string line = "hello\n";
    Result<size_t> written = co_await child.write_stdin(
        std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    ZB_CO_TRY_VOID(std::move(written));
    Result<std::vector<uint8_t>> piece = co_await child.read_some(StdStream::Out);
    co_return text(ZB_CO_TRY(std::move(piece)));
  }(pid));
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(*outcome, "hello\n");
  // `cat` was still waiting for input; it is killed and reaped, so its pid goes away.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

// Waits up to ten seconds for `condition`.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(ChildProcess, ADetachedChildRunsOnAfterItsHandleIsDroppedAndIsReaped) {
  TemporaryFolder folder;
  const std::string mark = (folder.path() / "mark").string();
  pid_t pid = -1;
  {
    ProcessOptions options = shell("sleep 0.3; echo done > \"$1\"", {mark});
    options.new_session = true;
    options.when_dropped = WhenDropped::DetachAndReap;
    auto child = ChildProcess::spawn(std::move(options));
    ASSERT_TRUE(child) << child.error().message();
    pid = child->pid();
  }  // dropped while the child sleeps
  // It was not killed: it does its work after the drop...
  EXPECT_TRUE(eventually([&] { return std::ifstream(mark).good(); }));
  // ...and once it has exited it is reaped: a zombie would still answer kill(pid, 0).
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));

  // A kept handle tells the end without waiting.
  auto kept = ChildProcess::spawn(shell("exit 3"));
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_TRUE(eventually([&] { return kept->try_wait().has_value(); }));
  EXPECT_EQ(kept->try_wait().value_or(ExitStatus{}).code, 3);
}

TEST(ChildProcess, ReadsEndWithAnEmptyPieceAndClosedInputEndsCat) {
  auto pieces = block_on([]() -> Task<Result<std::string>> {
    ProcessOptions options = command({"cat"});
    options.stdin_spec = StdioSpec::pipe();
    ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
    child.close_stdin();
    Result<std::vector<uint8_t>> piece = co_await child.read_some(StdStream::Out);
    std::string seen = ZB_CO_TRY(std::move(piece)).empty() ? "end;" : "data;";
    Result<ExitStatus> status = co_await child.wait();
    seen += ZB_CO_TRY(std::move(status)).describe();
    Result<size_t> late = co_await child.write_stdin(std::vector<uint8_t>(1, 'x'));
    if (late) seen += ";late write accepted";
    co_return seen;
  }());
  ASSERT_TRUE(pieces) << pieces.error().message();
  EXPECT_EQ(*pieces, "end;exit status: 0");
}

// A child that marks `folder` and waits until `count` children have, then prints its index; it
// prints "alone" when the others have not come within a minute.
Task<Result<std::string>> run_one(std::string folder, int index, int count) {
  ProcessOptions options = shell(
      "touch \"$1/$2\"; i=0; while [ $(ls \"$1\" | wc -l) -lt $3 ]; do "
      "i=$((i+1)); if [ $i -gt 600 ]; then printf alone; exit; fi; sleep 0.1; done; "
      "printf %s \"$2\"",
      {std::move(folder), std::to_string(index), std::to_string(count)});
  Result<RunOutput> output = co_await run_process(std::move(options), {}, RunLimits{});
  RunOutput done = ZB_CO_TRY(std::move(output));
  co_return text(done.out.bytes);
}

Task<Result<std::vector<std::string>>> run_many(ThreadPool& pool, const std::string& folder,
                                                int count) {
  std::vector<JoinHandle<Result<std::string>>> handles;
  for (int i = 0; i < count; ++i)
    handles.push_back(ZB_CO_TRY(spawn(pool, run_one(folder, i, count))));
  std::vector<std::string> outputs;
  for (auto& handle : handles) {
    Result<std::string> output = co_await std::move(handle);
    outputs.push_back(ZB_CO_TRY(std::move(output)));
  }
  co_return outputs;
}

TEST(ChildProcess, AChildSpawnedFromTheIoThreadItselfStarts) {
  // A task resumed inline by a completion runs on the I/O thread; its spawn must not wait for
  // that thread.
  auto reactor = detail::Reactor::shared();
  ASSERT_TRUE(reactor) << reactor.error().message();
  std::promise<Result<ChildProcess>> started;
  (*reactor)->post([&started] { started.set_value(ChildProcess::spawn(shell("exit 5"))); });
  std::future<Result<ChildProcess>> outcome = started.get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  Result<ChildProcess> child = outcome.get();
  ASSERT_TRUE(child) << child.error().message();
  auto status = block_on(child->wait());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->code, 5);
}

TEST(ChildProcess, ChildrenStartWhileTheIoThreadIsHeldUp) {
  // A start that hangs must not hold up every timer and pipe of the process, so no start waits
  // for the I/O thread, here kept busy until the spawn returns (or ten seconds pass).
  auto reactor = detail::Reactor::shared();
  ASSERT_TRUE(reactor) << reactor.error().message();
  std::promise<void> spawned;
  std::shared_future<void> spawn_returned = spawned.get_future().share();
  std::promise<void> held;
  (*reactor)->post([spawn_returned, &held] {
    held.set_value();
    spawn_returned.wait_for(10s);
  });
  held.get_future().wait();
  const auto start = Clock::now();
  Result<ChildProcess> child = ChildProcess::spawn(shell("exit 4"));
  const auto took = Clock::now() - start;
  spawned.set_value();
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_LT(took, 5s);
  auto status = block_on(child->wait());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->code, 4);
}

TEST(ChildProcess, SpawningInAForkOfTheHostFails) {
  // The runtime's threads stay behind in the process that made them; the refusal says how to
  // start a process that may use them.
  auto before = run(shell("exit 0"));
  ASSERT_TRUE(before) << before.error().message();
  const ForkedEnd end = run_forked(
      [] {
        Result<ChildProcess> child = ChildProcess::spawn(shell("exit 0"));
        if (child || !child.error().is<errors::InternalUnexpected>()) return 1;
        const std::string text = child.error().message();
        return text.ends_with("; " + std::string(kForkedChildAdvice)) ? 0 : 2;
      },
      10s);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 0);
}

TEST(ChildProcess, WaitingChildrenLeaveTheWorkersFree) {
  // Eight children on 2 workers, each waiting for all of them to have started: were a worker
  // held per wait, no more than two would ever run at once.
  auto pool = ThreadPool::create(2);
  ASSERT_TRUE(pool);
  TemporaryFolder folder;
  auto outputs = block_on(run_many(**pool, folder.path().string(), 8));
  ASSERT_TRUE(outputs) << outputs.error().message();
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*outputs)[i], std::to_string(i));
}

// The child's output up to its first line's end (or the output's end).
Task<Result<std::string>> read_line(ChildProcess& child) {
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    Result<std::vector<uint8_t>> piece = co_await child.read_some(StdStream::Out);
    const std::vector<uint8_t> bytes = ZB_CO_TRY(std::move(piece));
    if (bytes.empty()) break;
    seen += text(bytes);
  }
  co_return seen;
}

TEST(ChildProcess, AStopOrADropEndsWhatAChildWithoutASessionOfItsOwnStarted) {
  // Each script starts a `sleep` that holds its output and writes the sleep's pid first; the
  // sleep runs on after the script when the script exits at once, and when it is started by a
  // subshell that exits at once, which leaves the sleep with another parent.
  const std::string runs_on = "sleep 30 & echo $!; sleep 30";
  const std::string exits = "sleep 30 & echo $! $$";
  const std::string leaves_an_orphan = "(sleep 30 & echo $!); sleep 30";
  // A helper that detached itself: a session of its own, its streams on /dev/null, and another
  // parent.
  const std::string detaches_a_helper =
      "(setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $!); sleep 30";
  enum class End { Deadline, Stall, Drop, DropAfterExit };
  struct Case {
    const char* name;
    End end;
    std::string script;
    bool new_session = false;
  };
  const Case cases[] = {
      {"deadline, the child runs on", End::Deadline, runs_on},
      {"deadline, the child has exited", End::Deadline, exits},
      {"deadline, what it started has another parent", End::Deadline, leaves_an_orphan},
      {"stall, the child has exited", End::Stall, exits},
      {"stall, what it started detached itself", End::Stall, detaches_a_helper},
      {"drop, what it started detached itself", End::Drop, detaches_a_helper},
      {"drop, the child runs on", End::Drop, runs_on},
      {"drop, the child has exited", End::DropAfterExit, exits},
      // With a session of its own, its group goes.
      {"drop, the child in its own session has exited", End::DropAfterExit, exits, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = shell(c.script);
    options.new_session = c.new_session;
    const bool deadline = c.end == End::Deadline;
    const bool stall = c.end == End::Stall;
    // The first line, and the status once the child was waited for.
    using Seen = std::pair<std::string, ExitStatus>;
    auto watch = [](ProcessOptions o, bool deadline, bool stall, bool drop) -> Task<Result<Seen>> {
      ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(o)));
      child.set_deadline(Clock::now() + 30s);
      Seen seen;
      Result<std::string> line = co_await read_line(child);
      seen.first = ZB_CO_TRY(std::move(line));
      // Set only now: a limit that passed before the script said what it started would leave
      // nothing to look for.
      if (deadline) child.set_deadline(Clock::now() + 300ms);
      if (stall) child.set_stall_limit(1s);
      if (drop) co_return seen;
      if (!deadline && !stall) {
        // Dropped once the script itself has exited (its pid follows the first), which leaves
        // the child running until what it started ends.
        const pid_t script = std::stoi(seen.first.substr(seen.first.find(' ') + 1));
        if (!gone_within(script, 5s)) co_return internal_error("the script did not exit");
        EXPECT_FALSE(child.try_wait());
        co_return seen;
      }
      // The child may have exited already: its output ends with the stop.
      ZB_CO_TRY_VOID(child.start_collecting(StdStream::Out, 1 << 10));
      Result<Captured> rest = co_await child.collected(StdStream::Out);
      ZB_CO_TRY_VOID(std::move(rest));
      Result<ExitStatus> status = co_await child.wait();
      seen.second = ZB_CO_TRY(std::move(status));
      co_return seen;
    };
    auto seen = block_on(watch(options, deadline, stall, c.end == End::Drop));
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(seen->second.timed_out, deadline);
    EXPECT_EQ(seen->second.stalled, stall);
    const std::string& first_line = seen->first;
    ASSERT_FALSE(first_line.empty());
    const pid_t left = std::stoi(first_line);
    EXPECT_TRUE(gone_within(left, 5s));
    if (!gone_within(left, 0s)) ::kill(left, SIGKILL);
  }
}

// A process that holds the write end of a child's output pipe though the child did not start
// it, as a copy of the host forked while the child's end was open in it would: it opens the pipe
// through /proc once told its path. Made as a child of the test, or, `older_orphan`, made
// before the child and left with another parent as a daemon is.
class OutsideHolder {
 public:
  explicit OutsideHolder(bool older_orphan) {
    if (::pipe2(order_, O_CLOEXEC) != 0 || ::pipe2(answer_, O_CLOEXEC) != 0) return;
    const pid_t forked = ::fork();
    if (forked == 0) {
      if (older_orphan && ::fork() != 0) ::_exit(0);
      serve();
    }
    if (forked < 0) return;
    if (older_orphan) {
      ::waitpid(forked, nullptr, 0);
    } else {
      child_ = forked;
    }
    pid_t pid = -1;
    if (::read(answer_[0], &pid, sizeof pid) == sizeof pid) pid_ = pid;
  }
  ~OutsideHolder() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
    for (const int fd : {order_[0], order_[1], answer_[0], answer_[1]})
      if (fd >= 0) ::close(fd);
  }
  pid_t pid() const { return pid_; }

  // Whether it opened the child's output pipe.
  bool hold_output_of(pid_t child) {
    const std::string path = "/proc/" + std::to_string(child) + "/fd/1";
    char held = 0;
    return pid_ > 0 &&
           ::write(order_[1], path.c_str(), path.size() + 1) == ssize_t(path.size() + 1) &&
           ::read(answer_[0], &held, 1) == 1 && held == 1;
  }

 private:
  // Forked from a process with other threads: system calls only.
  [[noreturn]] void serve() {
    const pid_t self = ::getpid();
    if (::write(answer_[1], &self, sizeof self) != sizeof self) ::_exit(1);
    char path[64] = {};
    if (::read(order_[0], path, sizeof path - 1) <= 0) ::_exit(1);
    const char held = ::open(path, O_WRONLY) >= 0 ? 1 : 0;
    if (::write(answer_[1], &held, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }

  int order_[2] = {-1, -1};
  int answer_[2] = {-1, -1};
  pid_t child_ = -1;  // the forked process to reap
  pid_t pid_ = -1;
};

TEST(ChildProcess, AStopOrADropSparesPipeHoldersTheChildDidNotStart) {
  // The script leaves a `sleep` holding its output with another parent and says its pid. Two
  // processes it did not start hold the output too: one the host forked after starting it, one
  // that started before it; both must outlive the stop, while the sleep is killed.
  const bool ends_by_deadline[] = {true, false};
  for (const bool deadline : ends_by_deadline) {
    SCOPED_TRACE(deadline ? "deadline" : "drop");
    OutsideHolder older(true);
    ASSERT_GT(older.pid(), 0);
    // Start times are counted in clock ticks: the child's comes a tick or more later.
    std::this_thread::sleep_for(50ms);
    std::optional<OutsideHolder> forked;
    auto seen = block_on([](std::optional<OutsideHolder>& forked, OutsideHolder& older,
                            bool deadline) -> Task<Result<std::string>> {
      ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(shell("(sleep 30 & echo $!); sleep 30")));
      child.set_deadline(Clock::now() + 30s);
      Result<std::string> line = co_await read_line(child);
      const std::string seen = ZB_CO_TRY(std::move(line));
      forked.emplace(false);
      if (!forked->hold_output_of(child.pid()) || !older.hold_output_of(child.pid()))
        co_return internal_error("a holder could not open the child's output");
      if (!deadline) co_return seen;
      child.set_deadline(Clock::now() + 300ms);
      Result<ExitStatus> status = co_await child.wait();
      if (!ZB_CO_TRY(std::move(status)).timed_out)
        co_return internal_error("the child outlived its deadline");
      co_return seen;
    }(forked, older, deadline));
    ASSERT_TRUE(seen) << seen.error().message();
    ASSERT_FALSE(seen->empty());
    const pid_t left = std::stoi(*seen);
    EXPECT_TRUE(gone_within(left, 5s));
    if (!gone_within(left, 0s)) ::kill(left, SIGKILL);
    EXPECT_FALSE(gone_within(forked->pid(), 300ms));
    EXPECT_FALSE(gone_within(older.pid(), 0s));
  }
}

// How a host process, this test program run again, ends; ChildProcessHost reads it.
constexpr const char* kHostEnding = "ZANBREL_TEST_CHILD_HOST_ENDING";

ProcessOptions host_process(const std::string& ending) {
  ProcessOptions options = command({std::filesystem::read_symlink("/proc/self/exe").string(),
                                    "--gtest_filter=ChildProcessHost.StartsAChildThenEnds"});
  options.environment_changes = {{kHostEnding, ending}};
  // Not under a keeper of the test's own, which would outlive the host and hold what it left.
  options.when_dropped = WhenDropped::DetachAndReap;
  return options;
}

// The pid a line "`what`PID" gives, once the line is whole.
std::optional<pid_t> reported(const std::string& output, std::string_view what) {
  const size_t at = output.find(what);
  if (at == std::string::npos || output.find('\n', at) == std::string::npos) return std::nullopt;
  return std::stoi(output.substr(at + what.size()));
}

// The pid of the child a host reported starting.
std::optional<pid_t> reported_child(const std::string& output) {
  return reported(output, "child ");
}

void say(const std::string& line) {
  ASSERT_EQ(::write(1, line.data(), line.size()), ssize_t(line.size()));
}

// Not a test of its own: the host process of the tests below, which run this program again with
// kHostEnding set. It starts `sleep` and reports its pid, then ends as it is told, the child's
// handle never dropped, as an interpreter that ends keeps the objects it holds.
TEST(ChildProcessHost, StartsAChildThenEnds) {
  const char* ending_variable = std::getenv(kHostEnding);
  if (!ending_variable) GTEST_SKIP() << "runs only as the host process of other tests";
  const std::string ending = ending_variable;
  if (ending == "pause") {
    // Three seconds of the processor's time, however long the clock takes to give them. The
    // limit is short enough that what the tool computed since the look before the stop is no
    // busy stretch over the whole gap: only the pause's own rule keeps it from a stall.
    RunLimits limits;
    limits.time_limit = std::nullopt;
    limits.stall_limit = 600ms;
    say("computing\n");
    auto output = block_on(
        run_process(command({"python3", "-c", "import time\nwhile time.process_time() < 3: pass"}),
                    {}, limits));
    ASSERT_TRUE(output) << output.error().message();
    return say("ended: " + output->status.describe() + "\n");
  }
  if (ending == "stopped runs") {
    // Five runs of a wrapper that runs its real program as a child, stopped by a cancellation or
    // by a deadline; then what is left of the namespace besides this process.
    for (int i = 0; i < 5; ++i) {
      RunLimits limits;
      std::stop_source cancel;
      std::jthread canceller;
      if (i % 2 == 0) {
        limits.cancel = cancel.get_token();
        canceller = std::jthread([&cancel] {
          std::this_thread::sleep_for(300ms);
          cancel.request_stop();
        });
      } else {
        limits.time_limit = 300ms;
      }
      auto output = block_on(run_process(shell("sleep 30; echo done"), {}, limits));
      ASSERT_TRUE(output) << output.error().message();
      ASSERT_TRUE(output->status.timed_out) << output->status.describe();
    }
    std::this_thread::sleep_for(500ms);
    int zombies = 0;
    int live = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(name) == ::getpid())
        continue;
      std::string line;
      if (!std::getline(std::ifstream(entry.path() / "stat"), line)) continue;
      ++(line.at(line.rfind(')') + 2) == 'Z' ? zombies : live);
    }
    return say("pid " + std::to_string(::getpid()) + ": zombies " + std::to_string(zombies) +
               ", live " + std::to_string(live) + "\n");
  }
  // Ignored here, at its default in the child.
  if (ending == "interrupt") ::signal(SIGINT, SIG_IGN);
  // A wrapper that runs its real program as a child, and a helper that detached itself, each
  // writing its pid, then waiting.
  ProcessOptions options =
      ending == "interrupt" || ending == "detach"
          ? command({"sleep", "1000"})
          : shell(
                "setsid sleep 1000 </dev/null >/dev/null 2>&1 & echo \"helper $!\"; "
                "sleep 1000 >/dev/null & echo \"real $!\"; wait");
  const bool wraps = ending != "interrupt" && ending != "detach";
  options.stdout_spec = wraps ? StdioSpec::pipe() : StdioSpec::null();
  options.stderr_spec = StdioSpec::null();
  if (ending == "detach") {
    options.new_session = true;
    options.when_dropped = WhenDropped::DetachAndReap;
  }
  auto child = ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(child) << child.error().message();
  say("child " + std::to_string(child->pid()) + "\n");
  if (ending == "interrupt") {
    auto status = block_on(child->wait_for(20s));
    ASSERT_TRUE(status) << status.error().message();
    return say("ended: " + status->describe() + "\n");
  }
  std::string started;
  while (wraps && !(reported(started, "helper ") && reported(started, "real "))) {
    auto line = block_on(read_line(*child));
    ASSERT_TRUE(line) << line.error().message();
    if (line->empty()) break;
    started += *line;
  }
  say(started);
  [[maybe_unused]] static auto* kept = new ChildProcess(std::move(*child));
  if (ending == "sigkill") ::raise(SIGKILL);
  if (ending == "sigterm") ::raise(SIGTERM);
  if (ending == "_exit") ::_exit(0);
  // Otherwise the program returns from main.
}

TEST(ChildProcess, ChildrenDieWithTheHostProcessUnlessDetached) {
  struct Case {
    const char* ending;
    int host_signal;
    bool child_lives;
  };
  const Case cases[] = {
      {"sigkill", SIGKILL, false}, {"sigterm", SIGTERM, false}, {"return", 0, false},
      {"_exit", 0, false},         {"detach", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    auto host = run(host_process(c.ending), {}, within(30s));
    ASSERT_TRUE(host) << host.error().message();
    const std::string said = text(host->out.bytes) + text(host->err.bytes);
    EXPECT_EQ(host->status.signal, c.host_signal) << said;
    const std::optional<pid_t> child = reported_child(said);
    ASSERT_TRUE(child) << said;
    if (c.child_lives) {
      EXPECT_FALSE(gone_within(*child, 500ms));
      ::kill(*child, SIGKILL);
      continue;
    }
    EXPECT_TRUE(gone_within(*child, 5s));
    // What the wrapper started: its real program, and a helper that left its session.
    for (const char* what : {"real ", "helper "}) {
      const std::optional<pid_t> started = reported(said, what);
      ASSERT_TRUE(started) << what << said;
      EXPECT_TRUE(gone_within(*started, 5s)) << what;
      if (!gone_within(*started, 0s)) ::kill(*started, SIGKILL);
    }
  }
}

// A stop asks the keeper to end its tree, which it reaps before it exits: nothing comes to the
// host, here the first process of a namespace of its own, as a container's entry point run
// without an init is, which would never reap it.
TEST(ChildProcess, AHostThatIsTheFirstProcessOfItsNamespaceKeepsNoZombie) {
  ProcessOptions options = host_process("stopped runs");
  std::vector<std::string> argv = {"unshare", "--fork", "--pid", "--mount-proc"};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = std::move(argv);
  auto host = run(options, {}, within(60s));
  ASSERT_TRUE(host) << host.error().message();
  const std::string said = text(host->out.bytes);
  const std::string complaint = text(host->err.bytes);
  if (said.find("zombies") == std::string::npos && complaint.starts_with("unshare")) {
    std::printf("skipped: no namespace of its own could be made here: %s", complaint.c_str());
    GTEST_SKIP() << complaint;
  }
  EXPECT_NE(said.find("pid 1: zombies 0, live 0\n"), std::string::npos) << said << complaint;
}

// Signals sent to a program reach it once, and none ends what the keeper holds: its group's, sent
// by the host, reach it from the group alone; those another process sends the keeper (which a
// look at the process list shows as the program's parent), from the keeper. The program counts
// each with its sender, and ends when its input does.
TEST(ChildProcess, SignalsReachTheProgramOnceAndNeverEndItsTree) {
  const int realtime = SIGRTMIN + 1;
  const std::string counter =
      "import os, select, signal, sys\n"
      "wanted = {signal.SIGUSR1, signal.SIGUSR2, signal.SIGRTMIN + 1}\n"
      "signal.pthread_sigmask(signal.SIG_BLOCK, wanted)\n"
      "print('ready', flush=True)\n"
      "while True:\n"
      "    got = signal.sigtimedwait(wanted, 0.05)\n"
      "    if got: print(got.si_signo, got.si_pid, flush=True)\n"
      "    elif select.select([0], [], [], 0)[0] and not os.read(0, 1): break\n"
      "print('end', flush=True)\n";
  enum class Sender { Host, Other };
  struct Case {
    const char* name;
    bool new_session;
    int signal;
    Sender sender;
  };
  const Case cases[] = {
      {"SIGUSR1 from the host to a program in a session of its own", true, SIGUSR1, Sender::Host},
      {"SIGUSR2 from the host to a program in a session of its own", true, SIGUSR2, Sender::Host},
      {"a real-time signal from the host to a program in a session of its own", true, realtime,
       Sender::Host},
      {"a real-time signal from the host to a program in the host's group", false, realtime,
       Sender::Host},
      {"SIGUSR1 from another process to the keeper", true, SIGUSR1, Sender::Other},
      {"SIGUSR2 from another process to the keeper", false, SIGUSR2, Sender::Other},
      {"a real-time signal from another process to the keeper", false, realtime, Sender::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = command({"python3", "-c", counter});
    options.new_session = c.new_session;
    options.stdin_spec = StdioSpec::pipe();
    pid_t keeper = -1;
    auto seen = block_on([](ProcessOptions o, Case c, pid_t& keeper) -> Task<Result<std::string>> {
      ChildProcess child = ZB_CO_TRY(ChildProcess::spawn(std::move(o)));
      keeper = child.pid();
      child.set_deadline(Clock::now() + 30s);
      Result<std::string> ready = co_await read_line(child);
      std::string seen = ZB_CO_TRY(std::move(ready));
      if (c.sender == Sender::Host) {
        child.send_signal(c.signal);
      } else {
        ProcessOptions sender =
            command({"/bin/kill", "-s", std::to_string(c.signal), std::to_string(child.pid())});
        Result<RunOutput> sent = co_await run_process(std::move(sender));
        ZB_CO_TRY_VOID(std::move(sent));
      }
      ZB_CO_TRY_VOID(co_await sleep_for(500ms));
      child.close_stdin();
      ZB_CO_TRY_VOID(child.start_collecting(StdStream::Out, 1 << 10));
      Result<Captured> rest = co_await child.collected(StdStream::Out);
      seen += text(ZB_CO_TRY(std::move(rest)).bytes);
      Result<ExitStatus> status = co_await child.wait();
      co_return seen + ZB_CO_TRY(std::move(status)).describe();
    }(options, c, keeper));
    ASSERT_TRUE(seen) << seen.error().message();
    // The host sends as itself; the keeper passes on as itself.
    const pid_t sender = c.sender == Sender::Host ? ::getpid() : keeper;
    EXPECT_TRUE(seen->starts_with("ready\n" + std::to_string(c.signal) + " " +
                                  std::to_string(sender) + "\n"))
        << *seen;
    EXPECT_TRUE(seen->ends_with("\nend\nexit status: 0")) << *seen;
    EXPECT_EQ(std::count(seen->begin(), seen->end(), '\n'), 3) << *seen;
  }
}

// A program does not outlive its keeper, whoever kills it: here one whose streams are not the
// host's pipes either, which nothing else would end.
TEST(ChildProcess, AProgramDiesWithItsKeeper) {
  TemporaryFolder folder;
  const std::string said = (folder.path() / "pid").string();
  ProcessOptions options = shell("echo $$ > \"$1\"; exec sleep 30", {said});
  options.stdout_spec = StdioSpec::null();
  options.stderr_spec = StdioSpec::null();
  auto child = ChildProcess::spawn(std::move(options));
  ASSERT_TRUE(child) << child.error().message();
  std::string program;
  ASSERT_TRUE(eventually([&] { return std::getline(std::ifstream(said), program).good(); }));
  ::kill(child->pid(), SIGKILL);
  auto status = block_on(child->wait());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(gone_within(std::stoi(program), 5s)) << program;
  if (!gone_within(std::stoi(program), 0s)) ::kill(std::stoi(program), SIGKILL);
}

// Runs a host in a session of its own, so that what is sent to its group reaches nothing else,
// and reads all it says; once it has said something `act` needs, `act` acts on it, once. Yields
// what it said and then how it ended.
Result<std::string> talk_to_host(const std::string& ending,
                                 std::function<bool(ChildProcess&, const std::string&)> act) {
  ProcessOptions options = host_process(ending);
  options.new_session = true;
  return block_on([](ProcessOptions o, auto act) -> Task<Result<std::string>> {
    ChildProcess host = ZB_CO_TRY(ChildProcess::spawn(std::move(o)));
    host.set_deadline(Clock::now() + 60s);
    std::string seen;
    bool acted = false;
    for (;;) {
      Result<std::vector<uint8_t>> piece = co_await host.read_some(StdStream::Out);
      const std::vector<uint8_t> bytes = ZB_CO_TRY(std::move(piece));
      if (bytes.empty()) break;
      seen += text(bytes);
      if (!acted) acted = act(host, seen);
    }
    Result<ExitStatus> status = co_await host.wait();
    seen += ZB_CO_TRY(std::move(status)).describe();
    co_return seen;
  }(options, std::move(act)));
}

TEST(ChildProcess, APlainChildGetsTheInterruptSentToTheHostsGroup) {
  auto said = talk_to_host("interrupt", [](ChildProcess& host, const std::string& seen) {
    if (!reported_child(seen)) return false;
    host.send_signal(SIGINT);  // to its group
    return true;
  });
  ASSERT_TRUE(said) << said.error().message();
  EXPECT_NE(said->find("ended: signal: 2 (SIGINT)\n"), std::string::npos) << *said;
  EXPECT_NE(said->find("exit status: 0"), std::string::npos) << *said;
}

// The host and its tool stopped together for four stall limits, as Ctrl-Z stops a job: the look
// after the resume comes long after it was due, and the tool, computing before and after, is not
// judged for the pause.
TEST(ChildProcess, AStopOfTheHostsWholeGroupIsNotAStall) {
  auto said = talk_to_host("pause", [](ChildProcess& host, const std::string& seen) {
    if (seen.find("computing\n") == std::string::npos) return false;
    std::this_thread::sleep_for(1s);
    ::kill(-host.pid(), SIGSTOP);
    std::this_thread::sleep_for(8s);
    ::kill(-host.pid(), SIGCONT);
    return true;
  });
  ASSERT_TRUE(said) << said.error().message();
  EXPECT_NE(said->find("ended: exit status: 0\n"), std::string::npos) << *said;
}

}  // namespace
}  // namespace zanbrel
