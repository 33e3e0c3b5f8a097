#include "kit/src/runtime/process_start.hpp"

#include <limits.h>
#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

#include "kit/src/runtime/fork_advice.hpp"

namespace zanbrel::detail {

namespace {

// What the child shares with its parent: it runs in the parent's memory until it execs.
struct Shared {
  const StartPlan* plan;
  pid_t host;
  std::atomic<int> error{0};
};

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

void close_from_3() {
  if (::close_range(3, ~0U, 0) == 0) return;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    limit.rlim_cur = 1 << 20;
  for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd) ::close(static_cast<int>(fd));
}

// execvpe without its fallback of running a file the kernel refuses (ENOEXEC) through the
// shell, as posix_spawnp does: the program named, or the first of that name along PATH. A
// directory that cannot be searched or holds no such file is passed over; the error of the
// last try is kept, or EACCES when some file was found but could not be run.
void exec_searching_path(const char* program, const char* path, char* const* argv,
                         char* const* envp) {
  if (std::strchr(program, '/')) {
    ::execve(program, argv, envp);
    return;
  }
  const size_t name_length = std::strlen(program);
  if (name_length > NAME_MAX) {
    errno = ENAMETOOLONG;
    return;
  }
  bool refused = false;
  char candidate[PATH_MAX + NAME_MAX + 2];
  for (const char* start = path;; ++start) {
    const char* end = std::strchr(start, ':');
    if (!end) end = start + std::strlen(start);
    const size_t length = static_cast<size_t>(end - start);
    if (length <= PATH_MAX) {
      // An empty entry names the working folder.
      std::memcpy(candidate, start, length);
      size_t at = length;
      if (length > 0) candidate[at++] = '/';
      std::memcpy(candidate + at, program, name_length + 1);
      ::execve(candidate, argv, envp);
      if (errno == EACCES) {
        refused = true;
      } else if (errno != ENOENT && errno != ESTALE && errno != ENOTDIR && errno != ENODEV &&
                 errno != ETIMEDOUT) {
        return;
      }
    }
    if (*end == '\0') break;
    start = end;
  }
  if (refused) errno = EACCES;
}

// The child, up to the program's start. Only async-signal-safe calls: it shares the parent's
// memory, and another thread of the parent may have held any lock when it was made.
int start_in_child(void* argument) {
  Shared& shared = *static_cast<Shared*>(argument);
  const StartPlan& plan = *shared.plan;
  // First, so that a host that dies from here on takes the child with it; a host that died
  // before is seen in the parent it has now.
  if (plan.dies_with_starter) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(shared);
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
  close_from_3();
  if (plan.working_directory && ::chdir(plan.working_directory) != 0) fail(shared);
  set_kernel_mask(0, nullptr);
  exec_searching_path(plan.argv[0], plan.search_path ? plan.search_path : "/bin:/usr/bin",
                      plan.argv, plan.envp);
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

  Result<pid_t> start(const StartPlan& plan) {
    // A fork copies no thread but the forking one, and its copy of the lock may have been held
    // by another thread: neither is touched there.
    const pid_t self = ::getpid();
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
    Result<pid_t> outcome = pid_t{-1};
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
      Result<pid_t> outcome = start_program(*request.plan);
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

Result<pid_t> start_from_lasting_thread(const StartPlan& plan) {
  return Starter::instance().start(plan);
}

Result<pid_t> start_program(const StartPlan& plan) {
  const size_t size = stack_size();
  void* stack =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(Error::from_errno(errno));
  Shared shared{&plan, ::getpid()};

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
    return std::unexpected(Error::from_errno(error));
  }
  return pid;
}

}  // namespace zanbrel::detail
