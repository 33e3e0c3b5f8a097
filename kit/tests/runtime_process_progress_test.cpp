// Progress of a process: the kernel's counters read for real processes (bytes through files and
// TCP sockets, time on a processor and waiting for one), and the stall watch's judgement over
// made-up looks and over processes crowded onto one processor: bytes at the rate and a busy or
// starved processor are progress; the wake-ups of a program waiting on the network, a byte now
// and then, and what the process did before the watch began are not. Of the host's late looks,
// what its thread waited for a processor is judged and the rest past a second is a pause.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/process_progress.hpp"
#include "kit/src/runtime/process_tree.hpp"
#include "kit/src/runtime/socket_traffic.hpp"
#include "kit/src/runtime/thread_run_delay.hpp"
#include "kit/src/runtime/thread_waits.hpp"
#include "test_support/cpu/cpu_group.hpp"
#include "test_support/cpu/forked_child.hpp"
#include "test_support/cpu/loopback_listener.hpp"
#include "test_support/cpu/slow_http_server.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

// Computes until this process has had `work` of processor time: on a busy machine that takes
// longer on the clock.
void compute_for(std::chrono::milliseconds work) {
  const auto start = std::clock();
  volatile uint64_t spins = 0;
  while (std::clock() - start < work.count() * CLOCKS_PER_SEC / 1000) spins = spins + 1;
}

TEST(ProcessCounters, CountTheCpuTimeAndBytesOfAProcess) {
  ProcessCounterReader reader(::getpid());
  const std::optional<ProcessCounters> before = reader.read();
  ASSERT_TRUE(before);
  TemporaryFolder folder;
  std::ofstream(folder.path() / "written", std::ios::binary) << std::string(1 << 20, 'x');
  compute_for(300ms);
  const std::optional<ProcessCounters> after = reader.read();
  ASSERT_TRUE(after);
  EXPECT_GE(after->bytes - before->bytes, uint64_t{1} << 20);
  // Counted in clock ticks, each figure cut to a whole one.
  EXPECT_GE(after->cpu - before->cpu, 250ms);
  // Past what the counters can say: a process that is not there.
  EXPECT_FALSE(ProcessCounterReader(0).read());
}

// A process of the test's that starts a child of its own when told, which writes 1 MiB and
// computes for `work` of processor time, says so, then waits to be killed with it.
class ParentOfAWorker {
 public:
  explicit ParentOfAWorker(std::chrono::milliseconds work) {
    if (::pipe(go_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char byte;
    if (::read(go_[0], &byte, 1) != 1) _exit(1);
    if (::fork() == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = ::open("/dev/null", O_WRONLY);
      const std::string block(1 << 20, 'x');
      if (::write(null, block.data(), block.size()) != static_cast<ssize_t>(block.size())) _exit(1);
      compute_for(work);
      if (::write(done_[1], "x", 1) != 1) _exit(1);
      ::pause();
    }
    ::pause();
    _exit(0);
  }
  ~ParentOfAWorker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {go_[0], go_[1], done_[0], done_[1]}) ::close(fd);
  }
  pid_t pid() const { return pid_; }
  void start_child() const { EXPECT_EQ(::write(go_[1], "x", 1), 1); }
  // Whether the child has done its work within `limit`.
  bool child_done_within(std::chrono::milliseconds limit) const {
    pollfd done{done_[0], POLLIN, 0};
    return ::poll(&done, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int go_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(ProcessCounters, CountWhatTheProcessesBelowDidAlsoThoseStartedBetweenLooks) {
  auto parent = std::make_unique<ParentOfAWorker>(300ms);
  ASSERT_GT(parent->pid(), 0);
  ProcessCounterReader reader(parent->pid());
  const ProcessCounters before = reader.read().value();
  parent->start_child();
  // The worker is first seen when it has done all it does: it brings all of it.
  ASSERT_TRUE(parent->child_done_within(30s));
  const ProcessCounters after = reader.read().value();
  EXPECT_GE(after.cpu - before.cpu, 250ms);
  EXPECT_GE(after.bytes - before.bytes, uint64_t{1} << 20);
  // Once the tree has gone, nothing of its counters can be read.
  parent.reset();
  EXPECT_FALSE(reader.read());
}

// The root of a tree read for what it reaped only, as the keeper a tool runs under is: what it
// does for itself counts nothing, what a child of its did counts once it is reaped.
TEST(ProcessCounters, ARootReadForWhatItReapedCountsNothingOfItsOwn) {
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // Works when told: first for itself, then through a child it reaps.
  const pid_t root = ::fork();
  if (root == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const auto work = [] {
      const int null = ::open("/dev/null", O_WRONLY);
      const std::string block(1 << 20, 'x');
      if (::write(null, block.data(), block.size()) != static_cast<ssize_t>(block.size())) _exit(1);
      compute_for(300ms);
    };
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(1);
    work();
    if (::write(done[1], "x", 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
      work();
      _exit(0);
    }
    ::waitpid(child, nullptr, 0);
    if (::write(done[1], "x", 1) != 1) _exit(1);
    ::pause();
    _exit(0);
  }
  ASSERT_GT(root, 0);
  ProcessCounterReader reader(root, ProcessCounterReader::Root::OfReaped);
  const ProcessCounters before = reader.read().value();
  const auto step = [&] {
    char byte;
    EXPECT_EQ(::write(go[1], "x", 1), 1);
    EXPECT_EQ(::read(done[0], &byte, 1), 1);
    return reader.read().value();
  };
  const ProcessCounters own = step();
  EXPECT_EQ(own.cpu, before.cpu);
  EXPECT_EQ(own.waited, before.waited);
  EXPECT_EQ(own.bytes, before.bytes);
  const ProcessCounters reaped = step();
  EXPECT_GE(reaped.cpu - own.cpu, 250ms);
  EXPECT_GE(reaped.bytes - own.bytes, uint64_t{1} << 20);
  ::kill(root, SIGKILL);
  ::waitpid(root, nullptr, 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
}

// A TCP socket and, once connected, its peer on the loopback.
struct Connection {
  int family;
  int client;
  int server = -1;
  explicit Connection(int family = AF_INET)
      : family(family), client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
  // Connects the client to a listener of its own.
  bool connect() {
    if (family == AF_INET6) return connect_v6();
    LoopbackListener listener;
    if (!listener.connect(client)) return false;
    server = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    return server >= 0;
  }
  bool connect_v6() {
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    const bool connected =
        listener >= 0 && ::bind(listener, any, length) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, any, &length) == 0 && ::connect(client, any, length) == 0;
    if (connected) server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (listener >= 0) ::close(listener);
    return server >= 0;
  }
  // Sends `bytes` from the server with send() and takes them in at the client with recv():
  // system calls that /proc/PID/io does not count.
  bool move(size_t bytes) const {
    std::vector<char> chunk(16 << 10, 'x');
    for (size_t moved = 0; moved < bytes; moved += chunk.size()) {
      if (::send(server, chunk.data(), chunk.size(), 0) != static_cast<ssize_t>(chunk.size()))
        return false;
      for (size_t got = 0; got < chunk.size();) {
        const ssize_t n = ::recv(client, chunk.data(), chunk.size() - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
      }
    }
    return true;
  }
};

uint64_t inode_of(int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  return status.st_ino;
}

// The bytes the reader counts once they have reached `at_least` (acknowledgements come a little
// after the bytes), or after a second.
uint64_t bytes_reaching(ProcessCounterReader& reader, uint64_t at_least) {
  uint64_t bytes = 0;
  for (const auto until = Clock::now() + 1s; Clock::now() < until;) {
    bytes = reader.read().value_or(ProcessCounters{}).bytes;
    if (bytes >= at_least) break;
    std::this_thread::sleep_for(10ms);
  }
  return bytes;
}

TEST(ProcessCounters, CountTheBytesOfTheProcesssTcpSocketsAlsoOnceTheyClose) {
  constexpr size_t kMoved = 256 << 10;
  ProcessCounterReader reader(::getpid());
  const uint64_t before = reader.read().value().bytes;
  auto first = std::make_unique<Connection>();
  ASSERT_TRUE(first->connect());
  ASSERT_TRUE(first->move(kMoved));
  // Received by one socket, sent by the other and acknowledged.
  const uint64_t moved = bytes_reaching(reader, before + 2 * kMoved);
  EXPECT_GE(moved, before + 2 * kMoved);
  first.reset();
  const uint64_t closed = reader.read().value().bytes;
  EXPECT_GE(closed, moved);
  // A socket opened after those counted before have closed adds to what they moved.
  Connection second;
  ASSERT_TRUE(second.connect());
  ASSERT_TRUE(second.move(kMoved));
  EXPECT_GE(bytes_reaching(reader, closed + 2 * kMoved), closed + 2 * kMoved);
}

TEST(SocketTraffic, CountsEachTcpSocketOnceAndOnlyTheOneItsDescriptorWasListedFor) {
  Connection connection;
  ASSERT_TRUE(connection.connect());
  const pid_t self = ::getpid();
  const HeldSocket client{self, connection.client, inode_of(connection.client)};
  const HeldSocket server{self, connection.server, inode_of(connection.server)};
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const HeldSocket local{self, pair[0], inode_of(pair[0])};
  SocketTraffic traffic;
  // A connected socket's peer has acknowledged its opening already.
  const uint64_t before = traffic.look(std::vector{client, local});
  EXPECT_LE(before, 1u);
  ASSERT_TRUE(connection.move(64 << 10));
  ASSERT_EQ(::send(pair[1], "x", 1, 0), 1);
  // Received by the client; the socket named twice (two processes share it after a fork)
  // counts once, and a socket of another kind moves nothing here.
  EXPECT_EQ(traffic.look(std::vector{client, local, client}), before + (64 << 10));
  // The descriptor has been reused for another socket meanwhile: the list named the old one.
  const HeldSocket reused{self, pair[1], client.inode};
  EXPECT_EQ(traffic.look(std::vector{reused, local}), before + (64 << 10));
  // Sent by the server and acknowledged, and a descriptor closed since the list was read.
  const HeldSocket closed{self, 1 << 20, server.inode};
  EXPECT_GE(traffic.look(std::vector{server, closed}), before + (128 << 10));
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(SocketTraffic, ASocketThatCannotBeReadEitherWayCountsNothing) {
  // A process that may not trace the test's own can neither copy its descriptors nor follow
  // them to learn what they are.
  if (::getuid() != 0) GTEST_SKIP() << "needs root, to look from a process of another user";
  Connection connection;
  ASSERT_TRUE(connection.connect());
  ASSERT_TRUE(connection.move(64 << 10));
  const HeldSocket held{::getpid(), connection.client, inode_of(connection.client)};
  const ForkedEnd end = run_forked(
      [&] {
        if (::setresuid(65534, 65534, 65534) != 0) return 2;
        SocketTraffic traffic;
        return traffic.look(std::vector{held}) == 0 && traffic.look(std::vector{held}) == 0 ? 0 : 1;
      },
      10s);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exit_code, 0);
}

// Processes that run `body` on one processor until they are dropped: by default they spin.
class Crowd {
 public:
  // `processor` -1 runs them anywhere; `nice` and `group` (a control group's tasks file, or
  // empty) place them further.
  Crowd(int processor, int count, void (*body)() = spin, int nice = 0, std::string group = {}) {
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid != 0) {
        if (pid > 0) pids_.push_back(pid);
        continue;
      }
      // It dies with this process, also when a failed check ends this process first.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) _exit(0);
      if (!group.empty()) std::ofstream(group) << ::getpid() << std::flush;
      if (processor >= 0) pin_to(processor);
      if (nice != 0 && ::nice(nice) == -1) _exit(1);
      body();
      _exit(0);
    }
  }
  ~Crowd() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  pid_t first() const { return pids_.at(0); }
  static void spin() {
    for (;;) {
    }
  }
  static void pin_to(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    ::sched_setaffinity(0, sizeof set, &set);
  }

 private:
  std::vector<pid_t> pids_;
};

// The last processor this process may run on.
int last_processor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  ::sched_getaffinity(0, sizeof set, &set);
  int last = 0;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) last = i;
  return last;
}

// Stands in for a container's default system-call filter, or a restricted ptrace: pidfd_getfd
// fails with EPERM, for this process and all it starts from here on.
bool refuse_descriptor_copies() {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_getfd, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return false;
  // Refused before the descriptor is even looked at.
  return ::syscall(SYS_pidfd_getfd, -1, 0, 0) < 0 && errno == EPERM;
}

// Exit codes of a forked host that could not be set up as asked.
constexpr int kCannotDropRoot = 77;
constexpr int kNoFilter = 78;

// Makes this process an ordinary user's when it is root; false when it cannot. A change of user
// also makes a process non-dumpable, and what it forks with it: it is made dumpable again, as a
// host started by that user is.
bool become_unprivileged() {
  if (::getuid() != 0) return true;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0)
    return false;
  return ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

TEST(SocketTraffic, SocketsWhoseCopiesAreRefusedAreReadFromTheKernelsTables) {
  const ForkedEnd end = run_forked(
      [] {
        if (!refuse_descriptor_copies()) return kNoFilter;
        Connection v4;
        int pair[2];
        if (!v4.connect() || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 2;
        // An IPv6 socket is in a table of its own; a machine without IPv6 leaves it out.
        Connection v6(AF_INET6);
        const bool with_v6 = v6.connect();
        const pid_t self = ::getpid();
        std::vector<HeldSocket> held = {{self, v4.client, inode_of(v4.client)},
                                        {self, pair[0], inode_of(pair[0])}};
        if (with_v6) held.push_back({self, v6.client, inode_of(v6.client)});
        SocketTraffic traffic;
        const uint64_t before = traffic.look(held);
        if (!v4.move(64 << 10) || (with_v6 && !v6.move(64 << 10))) return 3;
        if (::send(pair[1], "xyz", 3, 0) != 3) return 3;
        // Received by each client; the local socket moves nothing here.
        const uint64_t moved = (with_v6 ? 2 : 1) * (64 << 10);
        if (traffic.look(held) != before + moved) return 4;
        // Once closed, the sockets keep what they were seen to move.
        ::close(v4.client);
        v4.client = -1;
        if (traffic.look(held) != before + moved) return 5;
        return 0;
      },
      20s);
  ASSERT_TRUE(end.ended);
  if (end.exit_code == kNoFilter) GTEST_SKIP() << "no seccomp filter could be set here";
  EXPECT_EQ(end.exit_code, 0);
}

// What a host with restricted rights saw of a tree it watched.
struct Watched {
  int looks = 0;
  int unread = 0;           // looks at which nothing of the tree could be read
  int64_t stalled_ms = -1;  // when the watch said stalled, from its start; -1 never
  int64_t ended_ms = -1;    // when the tree's root ended by itself; -1 never
  bool ready = true;        // the tree was as the case needs it when the watch began
};

struct Host {
  const char* name;
  bool refuses_copies = false;  // as in a container
  bool unprivileged = false;    // not root
};

// Watches the tree that `start` begins (it returns the root, a child of its caller) with `limit`
// from a forked host of `host`'s rights, for `watch_for` at most or until the root ends, as a
// child process is watched: counters that cannot be read count nothing. `ready` tells when the
// tree is as the case needs it; the watch begins then. nullopt with `skipped` set when the host
// cannot be made.
std::optional<Watched> watch_from(const Host& host, const std::function<pid_t()>& start,
                                  const std::function<bool(pid_t)>& ready,
                                  std::chrono::milliseconds limit,
                                  std::chrono::milliseconds watch_for, std::string& skipped) {
  int report[2];
  if (::pipe(report) != 0) return std::nullopt;
  const ForkedEnd end = run_forked(
      [&] {
        ::close(report[0]);
        if (host.unprivileged && !become_unprivileged()) return kCannotDropRoot;
        if (host.refuses_copies && !refuse_descriptor_copies()) return kNoFilter;
        const pid_t root = start();
        if (root <= 0) return 2;
        Watched watched;
        const auto ready_by = Clock::now() + 10s;
        while (!ready(root) && Clock::now() < ready_by) std::this_thread::sleep_for(10ms);
        watched.ready = ready(root);
        ProcessCounterReader reader(root);
        const Clock::time_point begun = Clock::now();
        StallWatch watch(limit, begun);
        for (Clock::time_point now = begun; now < begun + watch_for;) {
          std::this_thread::sleep_for(watch.look_period());
          now = Clock::now();
          const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - begun);
          siginfo_t exited{};
          ::waitid(P_PID, static_cast<id_t>(root), &exited, WEXITED | WNOHANG | WNOWAIT);
          if (exited.si_pid == root) {
            watched.ended_ms = since.count();
            break;
          }
          ++watched.looks;
          const std::optional<SchedStat> host_thread = this_thread_schedstat();
          if (const std::optional<ProcessCounters> counters = reader.read(now)) {
            watch.look(now, *counters, 0, host_thread);
          } else {
            ++watched.unread;
            watch.look(now, 0, host_thread);
          }
          if (watch.stalled(now)) {
            watched.stalled_ms = since.count();
            break;
          }
        }
        detail::kill_process_tree(root);
        ::waitpid(root, nullptr, 0);
        return ::write(report[1], &watched, sizeof watched) == sizeof watched ? 0 : 3;
      },
      watch_for + 30s);
  ::close(report[1]);
  Watched watched;
  const bool reported = ::read(report[0], &watched, sizeof watched) == sizeof watched;
  ::close(report[0]);
  if (end.exit_code == kCannotDropRoot) skipped = "cannot become an unprivileged user here";
  if (end.exit_code == kNoFilter) skipped = "no seccomp filter could be set here";
  if (!skipped.empty() || !end.ended || end.exit_code != 0 || !reported) return std::nullopt;
  return watched;
}

// Forks a process that runs `body`, dying with its parent.
pid_t fork_running(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  body();
  _exit(0);
}

// A client that connects to `port` on the loopback, sends `request` and reads until the server
// closes, with recv(), which /proc/PID/io does not count.
void read_from(uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(1);
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    _exit(1);
  char buffer[4096];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

bool holds_a_tcp_socket(pid_t pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  for (const std::string& fd : numbered_entries(folder)) {
    struct stat status {};
    if (::stat((folder + fd).c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) return true;
  }
  return false;
}

TEST(ProcessCounters, AHostRefusedSocketCopiesStillSeesADownloadAndEndsASilentOne) {
  constexpr auto kLimit = 1500ms;
  const SilentServer silent;
  // 10 kB a second for 3 s.
  const SlowServer trickle(std::vector<uint8_t>(30'000, 'x'), 1000, 100ms);
  const std::string port = trickle.url("/").substr(std::string("http://127.0.0.1:").size());
  const uint16_t trickle_port = static_cast<uint16_t>(std::stoi(port));
  const uint16_t silent_port = static_cast<uint16_t>(
      std::stoi(silent.url("/").substr(std::string("http://127.0.0.1:").size())));
  const Host hosts[] = {{"in a container", true, false}, {"in a container, not root", true, true}};
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    std::string skipped;
    {
      SCOPED_TRACE("a silent server");
      const std::optional<Watched> watched = watch_from(
          host, [&] { return fork_running([&] { read_from(silent_port, ""); }); },
          holds_a_tcp_socket, kLimit, 3 * kLimit, skipped);
      if (!skipped.empty()) GTEST_SKIP() << skipped;
      ASSERT_TRUE(watched);
      EXPECT_EQ(watched->unread, 0);
      EXPECT_GE(watched->stalled_ms, kLimit.count());
      EXPECT_LE(watched->stalled_ms, 2 * kLimit.count());
    }
    {
      SCOPED_TRACE("a steady trickle");
      const std::optional<Watched> watched = watch_from(
          host,
          [&] { return fork_running([&] { read_from(trickle_port, "GET / HTTP/1.0\r\n\r\n"); }); },
          holds_a_tcp_socket, kLimit, 20s, skipped);
      ASSERT_TRUE(watched);
      EXPECT_EQ(watched->unread, 0);
      EXPECT_EQ(watched->stalled_ms, -1);
      EXPECT_GE(watched->ended_ms, 2000);
    }
  }
}

// Whether a process below `root` is a zombie.
bool holds_a_zombie(pid_t root) {
  for (const pid_t pid : process_and_descendants(root)) {
    const std::optional<ProcessStat> stat = read_process_stat(pid);
    if (pid != root && stat && stat->state == 'Z') return true;
  }
  return false;
}

// Whether a process below `root` is no longer dumpable: its io cannot be read.
bool holds_a_closed_process(pid_t root) {
  for (const pid_t pid : process_and_descendants(root))
    if (pid != root && !read_kernel_file("/proc/" + std::to_string(pid) + "/io")) return true;
  return false;
}

pid_t start_shell(const char* script) {
  return fork_running([&] { ::execl("/bin/sh", "sh", "-c", script, nullptr); });
}

TEST(ProcessCounters, AHostThatIsNotRootCountsTheProcessorTimeOfWhatItMayNotReadAndNothingElse) {
  constexpr auto kLimit = 1500ms;
  const Host host{"not root", false, true};
  struct Case {
    const char* name;
    std::function<pid_t()> start;
    std::function<bool(pid_t)> ready;
    bool works;
  };
  const auto made_itself_closed = [](void (*then)()) {
    return [then] {
      return fork_running([then] {
        fork_running([then] {
          ::prctl(PR_SET_DUMPABLE, 0);
          then();
        });
        ::wait(nullptr);
      });
    };
  };
  const Case cases[] = {
      // A wrapper that started a command in the background before it ran the real program in its
      // own place: that program holds the command's zombie.
      {"a silent program holding a zombie", [] { return start_shell("true & exec sleep 30"); },
       holds_a_zombie, false},
      {"a computing program holding a zombie",
       // Not a shell: one may reap the zombie on the SIGCHLD that comes after its start.
       [] { return start_shell("true & exec python3 -c 'while True: pass'"); }, holds_a_zombie,
       true},
      {"a silent program that made itself non-dumpable", made_itself_closed([] { ::pause(); }),
       holds_a_closed_process, false},
      {"a computing program that made itself non-dumpable", made_itself_closed(Crowd::spin),
       holds_a_closed_process, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string skipped;
    const std::optional<Watched> watched =
        watch_from(host, c.start, c.ready, kLimit, 3 * kLimit, skipped);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->ready);
    EXPECT_EQ(watched->unread, 0);
    if (c.works) {
      EXPECT_EQ(watched->stalled_ms, -1);
    } else {
      EXPECT_GE(watched->stalled_ms, kLimit.count());
      EXPECT_LE(watched->stalled_ms, 2 * kLimit.count());
    }
  }
}

TEST(ProcessCounters, CountTheTimeThreadsWaitForABusyProcessorAlsoOnceTheyEnd) {
  const int processor = last_processor();
  Crowd crowd(processor, 20);
  ProcessCounterReader reader(::getpid());
  const ProcessCounters before = reader.read().value();
  std::atomic<bool> done = false;
  // A thread that would compute all the time, crowded onto one processor with 20 others. It
  // reads its own wait as the stall watch's thread does.
  std::optional<std::chrono::nanoseconds> own_wait;
  std::thread starved([&] {
    Crowd::pin_to(processor);
    const std::optional<SchedStat> first = this_thread_schedstat();
    while (!done) {
    }
    const std::optional<SchedStat> last = this_thread_schedstat();
    if (first && last) own_wait = std::chrono::nanoseconds(last->waited_ns - first->waited_ns);
  });
  std::this_thread::sleep_for(1s);
  const ProcessCounters crowded = reader.read().value();
  done = true;
  starved.join();
  const ProcessCounters after = reader.read().value();
  // It ran about a 21st of the second and waited the rest.
  EXPECT_GE(crowded.waited - before.waited, 500ms);
  EXPECT_GE(crowded.waited - before.waited, 5 * (crowded.cpu - before.cpu));
  EXPECT_GE(after.waited, crowded.waited);
  ASSERT_TRUE(own_wait) << "the kernel keeps no run delay here";
  EXPECT_GE(*own_wait, 500ms);
}

// How a made-up process works: its time on a processor and waiting for one in each second, and
// the bytes it has moved by a time since its start.
struct Work {
  std::chrono::milliseconds cpu_per_second{0};
  std::chrono::milliseconds waited_per_second{0};
  std::function<uint64_t(std::chrono::milliseconds)> bytes_by = [](auto) { return 0; };
};

// `bytes` at every `period`.
auto every(std::chrono::milliseconds period, uint64_t bytes) {
  return [=](std::chrono::milliseconds at) { return bytes * static_cast<uint64_t>(at / period); };
}
// `bytes` at each of `times`.
auto at_times(std::vector<std::chrono::milliseconds> times, uint64_t bytes) {
  return [=](std::chrono::milliseconds at) {
    return bytes *
           static_cast<uint64_t>(std::ranges::count_if(times, [&](auto t) { return t <= at; }));
  };
}
// `per_second` bytes a second until `end`, then none.
auto until(std::chrono::milliseconds end, uint64_t per_second) {
  return [=](std::chrono::milliseconds at) {
    return per_second * static_cast<uint64_t>(std::min(at, end).count()) / 1000;
  };
}

// One look: when it is taken (from the start) and the process's counters then.
struct Look {
  std::chrono::milliseconds at;
  ProcessCounters counters;
};

// The looks of a process every 250 ms for `seconds`, on top of what it had counted before the
// watch began (the 100 bytes of its start unless told).
std::vector<Look> looks(int seconds, const Work& work,
                        const ProcessCounters& before = ProcessCounters{0ms, 0ms, 100}) {
  std::vector<Look> out;
  for (auto at = 250ms; at <= std::chrono::seconds(seconds); at += 250ms) {
    out.push_back({at, ProcessCounters{before.cpu + work.cpu_per_second * at.count() / 1000,
                                       before.waited + work.waited_per_second * at.count() / 1000,
                                       before.bytes + work.bytes_by(at)}});
  }
  return out;
}

// When a watch begun at `start` first says stalled over `looks`; 0 when never.
std::chrono::milliseconds stalled_at(StallWatch& watch, Clock::time_point start,
                                     const std::vector<Look>& looks) {
  for (const Look& look : looks) {
    watch.look(start + look.at, look.counters);
    if (watch.stalled(start + look.at)) return look.at;
  }
  return 0ms;
}

TEST(StallWatch, BytesAndABusyProcessorAreProgressWakeUpsAreNot) {
  constexpr auto kLimit = 10s;  // which asks for 10 bytes over any 10 s
  struct Case {
    const char* name;
    Work work;
    // When the watch first says stalled; 0 when never within 30 s.
    std::chrono::milliseconds stalled_at;
  };
  const std::vector<Case> cases = {
      // Bytes from its start (loading the program) before the watch, then nothing at all.
      {"nothing after starting", {}, 10000ms},
      // A network wait that wakes every 100 ms costs it about 1 % of a processor.
      {"waiting on a silent server", {10ms, 1ms}, 10000ms},
      // Each wake-up waits behind those that crowd its processor, or for its group's share.
      {"waiting on a silent server from a crowded processor", {10ms, 200ms}, 10000ms},
      {"runnable a little under half the time", {10ms, 450ms}, 10000ms},
      {"2 % of a processor", {20ms}, 10000ms},
      {"decoding on a starved processor", {80ms}, 0ms},
      {"decoding on a processor too crowded to run", {5ms, 900ms}, 0ms},
      {"runnable a little over half the time", {10ms, 500ms}, 0ms},
      {"decoding", {1000ms}, 0ms},
      {"a byte every 3 s, below the rate", {0ms, 0ms, every(3s, 1)}, 10000ms},
      {"a byte a second, the rate itself", {0ms, 0ms, every(1s, 1)}, 0ms},
      {"a slow steady stream", {0ms, 0ms, every(2s, 3)}, 0ms},
      {"bursts now and then", {0ms, 0ms, at_times({5s, 14s, 23s}, 10)}, 0ms},
      {"a burst, then silence", {0ms, 0ms, at_times({7s}, 10)}, 17000ms},
      // Ended a limit after it stopped, however much came before.
      {"a fast stream that stops", {0ms, 0ms, until(5s, 150'000)}, 15000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StallWatch watch(kLimit, start);
    EXPECT_EQ(watch.look_period(), 250ms);
    EXPECT_EQ(stalled_at(watch, start, looks(30, c.work)), c.stalled_at);
  }
}

TEST(StallWatch, WhatTheProcessDidBeforeTheWatchIsNotProgress) {
  // The limit is set anew on a process that has long been at work, as before each frame sent to
  // a tool: its counters hold all that work at the first look, and nothing comes after.
  const struct {
    const char* name;
    ProcessCounters before;
  } cases[] = {
      {"time on a processor", {10s, 0ms, 0}},
      {"time waiting for one", {0ms, 10s, 0}},
      {"bytes", {0ms, 0ms, 1 << 20}},
      {"all of them", {10s, 10s, 1 << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start = Clock::time_point{} + 1h;
    StallWatch watch(10s, start);
    EXPECT_EQ(stalled_at(watch, start, looks(30, Work{}, c.before)), 10000ms);
    // Work from the first look on counts.
    StallWatch working(10s, start);
    EXPECT_EQ(stalled_at(working, start, looks(30, Work{80ms}, c.before)), 0ms);
  }
}

// Whether the watch, looking at process `pid` from this thread as the runtime's thread does,
// says it has stalled under `limit` within `watch_for`. On a machine crowded from outside too,
// a sleeper's waits may pass for work now and then, which puts its end off by a limit each time:
// a window of several limits tells such a sleeper from one whose waits always count.
bool stalls_within(pid_t pid, std::chrono::milliseconds limit,
                   std::chrono::milliseconds watch_for) {
  ProcessCounterReader reader(pid);
  const Clock::time_point start = Clock::now();
  StallWatch watch(limit, start);
  for (Clock::time_point now = start; now < start + watch_for;) {
    std::this_thread::sleep_for(watch.look_period());
    now = Clock::now();
    const std::optional<ProcessCounters> counters = reader.read(now);
    if (!counters) {
      ADD_FAILURE() << "the process could not be read";
      return false;
    }
    watch.look(now, *counters, 0, this_thread_schedstat());
    if (watch.stalled(now)) return true;
  }
  return false;
}

TEST(StallWatch, ASleeperOnACrowdedProcessorIsStalledAStarvedWorkerIsNot) {
  // Each of them gets about a 25th of the processor at most: too little to count as work alone.
  const int processor = last_processor();
  Crowd crowd(processor, 24);
  const struct {
    const char* name;
    void (*body)();
    bool stalled;
    int nice = 0;
    std::chrono::milliseconds limit = 2s;
  } cases[] = {
      // Each wake-up waits a few milliseconds behind the crowd: over a tenth of the time, all
      // told, though it never wants to run for long.
      {"waking every 20 ms",
       [] {
         for (;;) ::poll(nullptr, 0, 20);
       },
       true},
      {"computing", Crowd::spin, false},
      // At nice 19 it gets the processor seldom, and its wake-ups' waits come in lumps of
      // seconds a few seconds apart; none of it is work.
      {"waiting on the network at nice 19",
       [] {
         for (;;) ::poll(nullptr, 0, 100);
       },
       true, 19, 6s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Crowd watched(processor, 1, c.body, c.nice);
    EXPECT_EQ(stalls_within(watched.first(), c.limit, 5 * c.limit), c.stalled);
  }
}

TEST(StallWatch, InAGroupHeldTo2PercentASleeperIsStalledAWorkerIsNot) {
  CpuGroup group(2000us, 100000us);
  if (!group.usable()) GTEST_SKIP() << "cannot make a cpu control group here (needs root)";
  // Four busy loops of the group's own share its 2 ms in each 100 ms with the one watched.
  const Crowd crowd(-1, 4, Crowd::spin, 0, group.tasks());
  const struct {
    const char* name;
    void (*body)();
    bool stalled;
  } cases[] = {
      {"waking every 100 ms",
       [] {
         for (;;) ::poll(nullptr, 0, 100);
       },
       true},
      {"computing", Crowd::spin, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Crowd watched(-1, 1, c.body, 0, group.tasks());
    // Settled in its group: the switches it made while starting are behind it.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(stalls_within(watched.first(), 3s, 15s), c.stalled);
  }
}

TEST(StallWatch, BytesThroughThePipesCountOnceAtTheSameRate) {
  const Clock::time_point start{};
  {
    // Its own 3 bytes written into a pipe are in its counters too: counted once, they fall
    // short of the 4 that a limit of 4 s asks for.
    StallWatch watch(4s, start);
    watch.look(start, ProcessCounters{});
    watch.look(start + 1s, ProcessCounters{0ms, 0ms, 3}, 3);
    EXPECT_TRUE(watch.stalled(start + 4s));
  }
  {
    // Once it has gone, a byte that what it started writes into the pipes adds to its own.
    StallWatch watch(4s, start);
    watch.look(start, ProcessCounters{});
    watch.look(start + 1s, ProcessCounters{0ms, 0ms, 3}, 0);
    watch.look(start + 2s, 1);
    EXPECT_FALSE(watch.stalled(start + 4s));
    EXPECT_TRUE(watch.stalled(start + 5s));
  }
}

TEST(StallWatch, AShortLimitIsJudgedOverHalfOfItAndLookedAtMoreOften) {
  const Clock::time_point start{};
  StallWatch watch(1s, start);
  EXPECT_EQ(watch.look_period(), 125ms);
  // Busy until 1.5 s, judged over stretches of half the limit, then silent.
  for (auto at = 0ms; at <= 3s; at += 125ms) {
    const auto cpu = std::min<std::chrono::milliseconds>(at, 1500ms);
    watch.look(start + at, ProcessCounters{cpu, 0ms, 0});
    EXPECT_EQ(watch.stalled(start + at), at >= 2500ms);
  }
}

TEST(WantedWaits, AWaitCountsAsFarAsTheThreadWasTakenOffTheProcessor) {
  // Switches and waits a second, as measured of one thread under each crowding.
  struct Case {
    const char* name;
    ThreadSchedule per_second;
    // The share of its waits counted once its recent switches are all from the crowding.
    double counted_at_least;
    double counted_at_most;
  };
  const Case cases[] = {
      {"computing beside 24 busy loops", {950'000'000, 0, 10}, 0.99, 1.0},
      {"computing in a group held to 2 %", {990'000'000, 0, 6}, 0.99, 1.0},
      {"polling every 100 ms beside 24 busy loops at nice 19", {600'000'000, 5, 0}, 0, 0},
      {"polling every 100 ms in a group held to 2 %", {900'000'000, 1, 5}, 0, 0.35},
      {"computing, and reading a block a second", {950'000'000, 1, 10}, 0.55, 0.65},
      {"waiting on its own", {0, 10, 0}, 0, 0},
      // A decoder's thread handing frames to the others: many sleeps, but turns of 1 ms.
      {"computing in turns with other threads", {900'000'000, 20, 10, 20'000'000, 20}, 0.99, 1.0},
      {"polling in turns of 20 us", {900'000'000, 20, 10, 400'000, 20}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WantedWaits waits;
    const Clock::time_point start{};
    ThreadSchedule thread{};
    std::chrono::nanoseconds before{};
    for (int second = 0; second <= 10; ++second) {
      waits.begin(start + std::chrono::seconds(second));
      waits.add(7, thread);
      if (second == 5) before = waits.total();
      thread.waited_ns += c.per_second.waited_ns;
      thread.voluntary += c.per_second.voluntary;
      thread.involuntary += c.per_second.involuntary;
      thread.ran_ns += c.per_second.ran_ns;
      thread.turns += c.per_second.turns;
    }
    const double waited = 5.0 * static_cast<double>(c.per_second.waited_ns);
    const double counted = static_cast<double>((waits.total() - before).count());
    EXPECT_GE(counted, waited * c.counted_at_least);
    EXPECT_LE(counted, waited * c.counted_at_most);
  }
}

TEST(WantedWaits, ThreadsThatEndKeepTheirWaitsAndANewOneUnderTheSameIdBringsItsOwn) {
  WantedWaits waits;
  const Clock::time_point start{};
  waits.begin(start);
  waits.add(7, {1'000'000'000, 0, 10});
  waits.add(8, {1'000'000'000, 0, 10});
  // Seen for the first time, each brings all it waited.
  EXPECT_EQ(waits.total(), 2s);
  waits.begin(start + 1s);
  waits.add(7, {1'500'000'000, 0, 20});
  EXPECT_EQ(waits.total(), 2500ms);
  // Figures below the last ones: a new thread 7, with all it waited.
  waits.begin(start + 2s);
  waits.add(7, {100'000'000, 0, 1});
  EXPECT_EQ(waits.total(), 2600ms);
  // A thread that long waited for work (on a pipe from the host) and computes now is judged by
  // what it does now.
  waits.add(9, {0, 1000, 0});
  waits.begin(start + 3s);
  waits.add(9, {1'000'000'000, 1000, 10});
  EXPECT_EQ(waits.total(), 3600ms);
}

TEST(StallWatch, AHostsPauseCountsForNobodyAndTheTimeBeforeItStillCounts) {
  // The host was stopped for a while: its next look comes long after it was due. Until then its
  // looks came on time.
  constexpr auto kLimit = 30s;
  struct Case {
    const char* name;
    Work before;  // for the 10 s before the gap
    std::chrono::milliseconds gap;
    uint64_t bytes_in_gap;
    Work after;                            // once the host runs again
    std::chrono::milliseconds stalled_at;  // from the look after the gap; 0 when never
  };
  // A pause leaves the judged time a look period and the 1 s tolerated: judged 11.25 s at the
  // look after it, so a stalled process is ended 18.75 s on.
  const Case cases[] = {
      // Computing before and after: the gap with no counters moving is no stall.
      {"a 90 s stop of a computing process", {1000ms}, 90s, 0, {1000ms}, 0ms},
      // Neither is a stalled process judged for the gap, but the time before it counts.
      {"a 90 s stop of a stalled process", {}, 90s, 0, {}, 18750ms},
      {"a 5 s stop of a stalled process", {}, 5s, 0, {}, 18750ms},
      // Nor do the bytes of the gap count for it.
      {"a 90 s stop while bytes came", {}, 90s, 100'000, {}, 18750ms},
      // Lateness within what is tolerated is judged as it comes: stalled 30 s after its start.
      {"a look 1 s late", {}, 1s, 0, {}, 19000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StallWatch watch(kLimit, start);
    for (const Look& look : looks(10, c.before)) {
      watch.look(start + look.at, look.counters);
      ASSERT_FALSE(watch.stalled(start + look.at));
    }
    const ProcessCounters then{c.before.cpu_per_second * 10, 0ms, 100 + c.bytes_in_gap};
    const Clock::time_point resumed = start + 10s + c.gap;
    watch.look(resumed, then);
    EXPECT_FALSE(watch.stalled(resumed));
    EXPECT_EQ(stalled_at(watch, resumed, looks(60, c.after, then)), c.stalled_at);
  }
}

TEST(StallWatch, LateLooksShiftTheJudgementButNeverPostponeTheEndForGood) {
  // Looks that should come every look period, some of them late by how the host is held up.
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    // How late the look after one at `at` comes, the `index`th.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds at, int index)> late;
    // The process's time on a processor by `at`: computing all the while, or never, or around a
    // gap in which it was stopped with the host.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds at)> cpu;
    // When it must be ended by; 0 when it must not be within the 600 s watched.
    std::chrono::milliseconds ended_by;
    // The share of each lateness the watching thread waited for a processor; none when its run
    // delay cannot be read, and the watch guesses.
    std::optional<double> waited = std::nullopt;
    // The share of each lateness it spent on a processor, doing its own work.
    double working = 0;
  };
  const auto every = [](std::chrono::milliseconds period, std::chrono::milliseconds late) {
    return [=](std::chrono::milliseconds at, int) {
      return (at + 250ms) / period != at / period ? late : 0ms;
    };
  };
  // A crowded host's lateness, varying from look to look.
  const auto crowded = [](int index) {
    return std::chrono::milliseconds(500 + (index * 7919) % 4100);
  };
  const auto silent = [](std::chrono::milliseconds) { return 0ms; };
  const auto computing = [](std::chrono::milliseconds at) { return at; };
  const Case cases[] = {
      {"a silent process, one look 2.3 s late every 3 s", 4s, every(3s, 2300ms), silent, 8s},
      {"a computing process, one look 2.3 s late every 3 s", 4s, every(3s, 2300ms), computing, 0ms},
      {"a silent process, the host stopped 12 s in every 45 s", 60s, every(45s, 12s), silent, 240s},
      {"a computing process, the host stopped 12 s in every 45 s", 60s, every(45s, 12s), computing,
       0ms},
      {"a silent process, the host's looks 0.5 to 4.6 s late", 60s,
       [&](auto, int index) { return crowded(index); }, silent, 120s},
      {"a silent process, the host's looks 0.5 to 4.6 s late and every 12th 11 s late", 60s,
       [&](auto, int index) { return index % 12 == 11 ? 11000ms : crowded(index); }, silent, 120s},
      {"a computing process, the host's looks 0.5 to 4.6 s late", 60s,
       [&](auto, int index) { return crowded(index); }, computing, 0ms},
      // The same lateness, which the host's run delay shows to be waits for a processor: judged
      // as it comes, a silent process is ended at its limit.
      {"a silent process, the host's looks 0.5 to 4.6 s late waiting for a processor", 60s,
       [&](auto, int index) { return crowded(index); }, silent, 65s, 1.0},
      {"a computing process, the host's looks 0.5 to 4.6 s late waiting for a processor", 60s,
       [&](auto, int index) { return crowded(index); }, computing, 0ms, 1.0},
      {"a silent process, the host stopped 12 s in every 45 s, its run delay read", 60s,
       every(45s, 12s), silent, 240s, 0.0},
      {"a computing process, the host stopped 12 s in every 45 s, its run delay read", 60s,
       every(45s, 12s), computing, 0ms, 0.0},
      // Each pause finds that it worked up to it, until a stretch shows it no longer does.
      {"a process that worked, then hung, the host stopped 2 s at every look after", 4s,
       [](std::chrono::milliseconds at, int) { return at >= 10s ? 2000ms : 0ms; },
       [](std::chrono::milliseconds at) { return std::min<std::chrono::milliseconds>(at, 10s); },
       30s, 0.0},
      // Stopped with the host for 8 s, it worked just before and just after.
      {"an 8 s stop of the host and the process, at a 2 s limit", 2s,
       [](std::chrono::milliseconds at, int) { return at == 10s ? 8000ms : 0ms; },
       [](std::chrono::milliseconds at) {
         return std::min<std::chrono::milliseconds>(at, 10s) + std::max(at - 18s, 0ms);
       },
       0ms},
      // The same under a 600 ms limit, the host then waiting 0.4 s for a processor: the judged
      // part of the gap, at the pace of the whole of it, would thin out the stretch it falls in.
      {"an 8 s stop of the host and the process, at a 600 ms limit, then a wait for a processor",
       600ms,
       [](std::chrono::milliseconds at, int) {
         return at < 10s && at + 75ms >= 10s ? 8000ms : 0ms;
       },
       [](std::chrono::milliseconds at) {
         return std::min<std::chrono::milliseconds>(at, 10s) + std::max(at - 18s, 0ms);
       },
       0ms, 0.05},
      // What worked up to a pause is given one stretch after it, and no more: each is ended
      // within a limit and a stretch of its last work, its pauses aside. Busy for 1.25 s, then
      // asleep; one look 32 s late, of which 30 s waiting for a processor and 2 s stopped (1 s
      // of it a pause).
      {"a process that worked 1.25 s, then slept, one look 30 s starved and 2 s stopped", 60s,
       [](std::chrono::milliseconds at, int) { return at == 1250ms ? 32000ms : 0ms; },
       [](std::chrono::milliseconds at) { return std::min<std::chrono::milliseconds>(at, 1250ms); },
       1250ms + 60s + 1s + 1s, 30.0 / 32},
      // 1 s of work every 63.5 s, the host stopped 3 s (2 s of it a pause) after each.
      {"a process that works 1 s in every 63.5 s, the host stopped 3 s after each", 60s,
       [](std::chrono::milliseconds at, int) { return at % 63500ms == 1s ? 3000ms : 0ms; },
       [](std::chrono::milliseconds at) {
         return at / 63500ms * 1000ms + std::min<std::chrono::milliseconds>(at % 63500ms, 1s);
       },
       1s + 60s + 1s + 2s, 0.0},
      // Looks 2 s late from the watching thread's own work (a wide tree to read), but the first:
      // no pause.
      {"a silent process, the host's looks 2 s late from its own work", 60s,
       [](std::chrono::milliseconds, int index) { return index == 0 ? 0ms : 2000ms; }, silent,
       60s + 1s, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StallWatch watch(c.limit, start);
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(watch.look_period());
    std::chrono::milliseconds ended{0};
    SchedStat host{1, 0, 1};
    int index = 0;
    for (auto at = 0ms; at < 600s; ++index) {
      const std::chrono::milliseconds late = c.late(at, index);
      at += period + late;
      host.waited_ns += static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(late * c.waited.value_or(0))
              .count());
      host.ran_ns += static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(late * c.working).count());
      watch.look(start + at, ProcessCounters{c.cpu(at), 0ms, 100}, 0,
                 c.waited ? std::optional(host) : std::nullopt);
      if (watch.stalled(start + at)) {
        ended = at;
        break;
      }
    }
    if (c.ended_by == 0ms) {
      EXPECT_EQ(ended, 0ms);
    } else {
      EXPECT_GT(ended, 0ms);
      EXPECT_LE(ended, c.ended_by);
    }
  }
}

TEST(StallWatch, APauseIsTheLatenessTheHostsThreadDidNotSpendWaitingForAProcessor) {
  // A silent process under a 60 s limit, every look after the first 3 s late.
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> waited;  // of each lateness; none: not read
    std::chrono::milliseconds stalled_at;
  };
  const Case cases[] = {
      // Judged as it comes: the first look at 60 s or after.
      {"all of it waiting for a processor", 3000ms, 61750ms},
      // 2 s of each 3.25 s a pause past the 1 s tolerated: 60 s judged after 48 looks.
      {"stopped all of it", 0ms, 156000ms},
      // 0.5 s of each a pause: 60 s judged after 22 looks.
      {"waiting for a processor half of it", 1500ms, 71500ms},
      // Guessed from the host's own lateness: the first look's 2 s past the 1 s tolerated is a
      // pause, the others' lateness is the host's usual.
      {"the run delay not read", std::nullopt, 65000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StallWatch watch(60s, start);
    ASSERT_EQ(watch.look_period(), 250ms);
    std::chrono::milliseconds ended{0};
    SchedStat host{1, 1'000'000, 1};
    // The first look comes at once, as when the limit is set.
    for (auto at = 0ms; at < 600s && ended == 0ms; at += 3250ms) {
      watch.look(start + at, ProcessCounters{0ms, 0ms, 100}, 0,
                 c.waited ? std::optional(host) : std::nullopt);
      if (watch.stalled(start + at)) ended = at;
      if (c.waited)
        host.waited_ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(*c.waited).count());
    }
    EXPECT_EQ(ended, c.stalled_at);
  }
}

TEST(StallWatch, ATinyLimitStalls) {
  // Under a limit of a few milliseconds no lateness is tolerated, and none is ever less than
  // none: the looks on time, or late, go on judging a silent process.
  for (const auto limit : {1ms, 2ms, 3ms, 5ms}) {
    for (const auto late : {0us, 500us}) {
      SCOPED_TRACE(testing::Message()
                   << limit.count() << " ms, looks " << late.count() << " us late");
      const Clock::time_point start{};
      StallWatch watch(limit, start);
      std::chrono::microseconds ended{0};
      for (std::chrono::microseconds at{0}; at < 1s && ended == 0us;) {
        at += std::chrono::duration_cast<std::chrono::microseconds>(watch.look_period()) + late;
        watch.look(start + at, ProcessCounters{0ms, 0ms, 100});
        if (watch.stalled(start + at)) ended = at;
      }
      EXPECT_GE(ended, limit);
      EXPECT_LE(ended, 2 * limit);
    }
  }
}

TEST(ThreadRunDelay, ASchedstatTextStartsWithThreeNumbers) {
  const struct {
    const char* text;
    std::optional<uint64_t> waited_ns;
  } cases[] = {
      {"8121338 2189561 17\n", 2189561},
      {"0 0 0\n", 0},  // a kernel that counts nothing: the reader tells it by the time run
      {"8121338 2189561 17 4\n", 2189561},
      {"8121338 2189561\n", std::nullopt},
      {"8121338 -2189561 17\n", std::nullopt},
      {"8121338  2189561 17\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<SchedStat> figures = parse_schedstat(c.text);
    ASSERT_EQ(figures.has_value(), c.waited_ns.has_value());
    if (figures) {
      EXPECT_EQ(figures->waited_ns, *c.waited_ns);
    }
  }
}

TEST(ProcessStat, TheFieldsAreReadAfterTheLastParenthesisOfTheName) {
  const std::string tail = " 1 1234 1234 0 -1 4194560 100 0 0 0 5 6 7 8 20 0 1 0 4242 1000 10";
  const struct {
    const char* name;
    std::string stat;
    std::optional<ProcessStat> figures;
  } cases[] = {
      {"a plain name", "1234 (sleep) S" + tail, ProcessStat{'S', 1, 26, 4242, 15}},
      {"spaces in the name", "1234 (my tool 2) R" + tail, ProcessStat{'R', 1, 26, 4242, 15}},
      // A name that looks like the fields that follow it.
      {"parentheses and fields in the name", "1234 (x) R 7 (y) Z" + tail,
       ProcessStat{'Z', 1, 26, 4242, 15}},
      {"an empty name", "1234 () S" + tail, ProcessStat{'S', 1, 26, 4242, 15}},
      {"cut before the start time", "1234 (sleep) S 1 1234 1234 0 -1 4194560 100 0 0 0 5 6 7 8",
       std::nullopt},
      {"cut inside the name", "1234 (sle", std::nullopt},
      {"a field that is not a number",
       "1234 (sleep) S 1 1234 1234 0 -1 4194560 100 0 0 0 5 x 7 8"
       " 20 0 1 0 4242",
       std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessStat> figures = parse_process_stat(c.stat);
    ASSERT_EQ(figures.has_value(), c.figures.has_value());
    if (!figures) continue;
    EXPECT_EQ(figures->state, c.figures->state);
    EXPECT_EQ(figures->parent, c.figures->parent);
    EXPECT_EQ(figures->cpu_ticks, c.figures->cpu_ticks);
    EXPECT_EQ(figures->started, c.figures->started);
    EXPECT_EQ(figures->reaped_cpu_ticks, c.figures->reaped_cpu_ticks);
  }
}

}  // namespace
}  // namespace zanbrel
