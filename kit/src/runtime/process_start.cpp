#include "kit/src/runtime/process_start.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kit/src/runtime/fork_advice.hpp"
#include "kit/src/runtime/keeper_protocol.hpp"
#include "kit/src/runtime/process_owner.hpp"
#include "kit/src/runtime/program_search.hpp"
#include "kit/src/runtime/start_failure.hpp"

namespace zanbrel::detail {

namespace {

// What the child shares with its parent: it runs in the parent's memory until it execs.
struct Shared {
  const StartPlan* plan;
  pid_t host;
  // The keeper's arguments, before its own the search path and the program's; null without one.
  char* const* keeper_argv;
  int report;  // the keeper's end of its channel to the host, -1 without one
  // The keeper's parent-death signal, on which it ends its tree; read before the start, as the
  // child makes only async-signal-safe calls.
  int keeper_host_gone;
  std::atomic<int> error{0};
  std::atomic<bool> keeper_failed{false};
  std::atomic<bool> exec_failed{false};  // the error is the program's exec's
};

// The descriptor of the keeper's channel to the host (programs/tool_keeper.cpp).
constexpr int kKeeperReport = keeper::kReportFd;

// The kernel's signal set, every signal of it. glibc's own calls leave out the signals it uses
// internally; a handler of those must not run in the child either, as it shares the parent's
// memory.
using KernelSigset = uint64_t;

void set_kernel_mask(KernelSigset mask, KernelSigset* previous) {
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, previous, sizeof mask);
}

[[noreturn]] void fail(Shared& shared) {
  shared.error.store(errno, std::memory_order_relaxed);
  ::_exit(127);
}

void close_from(unsigned first) {
  if (::close_range(first, ~0U, 0) == 0) return;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    limit.rlim_cur = 1 << 20;
  for (rlim_t fd = first; fd < limit.rlim_cur; ++fd) ::close(static_cast<int>(fd));
}

// Puts the keeper's end of its channel at its descriptor 3, open across the exec.
void give_report(Shared& shared) {
  if (shared.report == kKeeperReport) {
    if (::fcntl(kKeeperReport, F_SETFD, 0) != 0) fail(shared);
  } else if (::dup2(shared.report, kKeeperReport) < 0) {
    fail(shared);
  }
}

const char* search_path(const StartPlan& plan) {
  return plan.search_path ? plan.search_path : "/bin:/usr/bin";
}

// The child, up to the program's start. Only async-signal-safe calls: it shares the parent's
// memory, and another thread of the parent may have held any lock when it was made.
int start_in_child(void* argument) {
  Shared& shared = *static_cast<Shared*>(argument);
  const StartPlan& plan = *shared.plan;
  // First, so that a host that dies from here on takes the child with it; a host that died
  // before is seen in the parent it has now.
  if (plan.dies_with_starter) {
    if (::prctl(PR_SET_PDEATHSIG, plan.keeper ? shared.keeper_host_gone : SIGKILL) != 0)
      fail(shared);
    if (::getppid() != shared.host) ::_exit(127);
  }
  // Every signal is blocked until the handlers are gone: a handler of the host's must never run
  // here.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  if (plan.new_session && ::setsid() < 0) fail(shared);
  for (int target = 0; target < 3; ++target) {
    const int fd = plan.streams[static_cast<size_t>(target)];
    if (fd >= 0 && ::dup2(fd, target) < 0) fail(shared);
  }
  if (shared.keeper_argv) give_report(shared);
  close_from(shared.keeper_argv ? kKeeperReport + 1 : 3);
  if (plan.working_directory && ::chdir(plan.working_directory) != 0) fail(shared);
  set_kernel_mask(0, nullptr);
  if (shared.keeper_argv) {
    ::execve(plan.keeper, shared.keeper_argv, plan.envp);
    shared.keeper_failed.store(true, std::memory_order_relaxed);
    fail(shared);
  }
  exec_searching_path(plan.argv[0], search_path(plan), plan.argv, plan.envp);
  shared.exec_failed.store(true, std::memory_order_relaxed);
  fail(shared);
}

// The search along PATH keeps the file it tries on the stack.
size_t stack_size() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t wanted = (64 << 10) + PATH_MAX + NAME_MAX;
  return (wanted + page - 1) / page * page;
}

// The thread children are started from, and the starts waiting for it. Never destroyed, and its
// thread never ends: children started with dies_with_starter would die with it.
class Starter {
 public:
  static Starter& instance() {
    static Starter* starter = new Starter();
    return *starter;
  }

  Result<Started> start(const StartPlan& plan) {
    // A fork copies no thread but the forking one, and its copy of the lock may have been held
    // by another thread: neither is touched there.
    const pid_t self = current_process_id();
    const pid_t owner = process_.load(std::memory_order_acquire);
    if (owner != -1 && owner != self)
      return internal_error(
          "the thread children are started from does not run in this process, a fork of the "
          "one that made it; " +
          std::string(kForkedChildAdvice));
    std::unique_lock lock(mutex_);
    if (process_.load(std::memory_order_relaxed) == -1) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error& e) {
        return internal_error("the thread children are started from could not start: " +
                              std::string(std::strerror(e.code().value())));
      }
      process_.store(self, std::memory_order_release);
    }
    Request request{&plan};
    queue_.push_back(&request);
    queued_.notify_one();
    started_.wait(lock, [&] { return request.done; });
    return std::move(request.outcome);
  }

 private:
  struct Request {
    const StartPlan* plan;
    Result<Started> outcome = Started{};
    bool done = false;
  };

  Starter() = default;

  void serve() {
    // The host's signals are for its own threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] { return !queue_.empty(); });
      Request& request = *queue_.front();
      queue_.pop_front();
      lock.unlock();
      Result<Started> outcome = start_program(*request.plan);
      lock.lock();
      request.outcome = std::move(outcome);
      request.done = true;
      started_.notify_all();
    }
  }

  std::atomic<pid_t> process_{-1};  // the process whose thread it is, -1 before it is made
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable started_;
  std::deque<Request*> queue_;
};

}  // namespace

Result<Started> start_from_lasting_thread(const StartPlan& plan) {
  return Starter::instance().start(plan);
}

namespace {

// The keeper's argument vector: its name, the search path, then the program's own.
std::vector<char*> keeper_arguments(const StartPlan& plan) {
  static char name[] = "zanbrel-tool-keeper";
  std::vector<char*> argv{name, const_cast<char*>(search_path(plan))};
  for (char* const* argument = plan.argv; *argument; ++argument) argv.push_back(*argument);
  argv.push_back(nullptr);
  return argv;
}

// What the keeper reported once it has started the program or failed to. A keeper that ended
// before it could say (killed by the host's end) reports nothing: its status tells.
keeper::StartReport keeper_report(int report) {
  keeper::StartReport start;
  ssize_t got;
  while ((got = ::read(report, &start, sizeof start)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof start)) return {};
  return start;
}

Error exec_failure(const StartPlan& plan, int error) {
  return program_start_failure(plan.argv[0], search_path(plan), plan.working_directory, error);
}

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

// Starts the child in the caller's memory, as vfork does, and waits until it runs its program
// (the keeper, with `keeper_argv`) or has failed to.
Result<pid_t> start_in_clone(const StartPlan& plan, char* const* keeper_argv, int report) {
  const size_t size = stack_size();
  void* stack =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(Error::from_errno(errno));
  Shared shared{&plan, current_process_id(), keeper_argv, report, keeper::host_gone_signal()};

  KernelSigset previous = 0;
  set_kernel_mask(~KernelSigset{0}, &previous);
  // The parent waits until the child has run the program or exited.
  const pid_t pid = ::clone(start_in_child, static_cast<char*>(stack) + size,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
  const int clone_error = errno;
  set_kernel_mask(previous, nullptr);
  // The child's frames never returned, so under the address sanitizer their guard zones are
  // still marked on the stack's memory, where the next mapping would inherit them.
  ASAN_UNPOISON_MEMORY_REGION(stack, size);
  ::munmap(stack, size);

  if (pid < 0) return std::unexpected(Error::from_errno(clone_error));
  if (const int error = shared.error.load(std::memory_order_relaxed)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (shared.keeper_failed.load(std::memory_order_relaxed))
      return internal_error(std::string("the keeper outside tools run under, ") + plan.keeper +
                            ", could not be run: " + std::strerror(error));
    if (shared.exec_failed.load(std::memory_order_relaxed))
      return std::unexpected(exec_failure(plan, error));
    return std::unexpected(Error::from_errno(error));
  }
  return pid;
}

}  // namespace

Result<Started> start_program(const StartPlan& plan) {
  std::vector<char*> keeper_argv;
  // The host's end, then the keeper's: a socket rather than a pipe, so that the keeper can tell
  // when the host's end closes while it holds the end it writes to.
  int report[2] = {-1, -1};
  if (plan.keeper) {
    keeper_argv = keeper_arguments(plan);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report) != 0)
      return std::unexpected(Error::from_errno(errno));
    // Descriptors 0 to 2 may be free in the host, and the child's streams go there.
    if (report[1] < kKeeperReport) {
      const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, kKeeperReport);
      const int error = errno;
      ::close(report[1]);
      report[1] = moved;
      if (moved < 0) {
        ::close(report[0]);
        return std::unexpected(Error::from_errno(error));
      }
    }
  }
  Result<pid_t> started =
      start_in_clone(plan, plan.keeper ? keeper_argv.data() : nullptr, report[1]);
  close_if_open(report[1]);
  if (!started || !plan.keeper) {
    close_if_open(report[0]);
    if (!started) return std::unexpected(std::move(started).error());
    return Started{.pid = *started};
  }
  const keeper::StartReport start = keeper_report(report[0]);
  if (start.error == 0) {
    // The program's end is read once the keeper has been reaped, and must not wait then.
    ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
    return Started{.pid = *started, .program = start.program, .report = report[0]};
  }
  ::close(report[0]);
  while (::waitpid(*started, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(exec_failure(plan, start.error));
}

}  // namespace zanbrel::detail
