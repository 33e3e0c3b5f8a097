// Test helper: runs a function in a child forked from the test process, with the test's threads
// (and the locks they hold) as they are at that moment, and tells how and when the child ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zanbrel {

struct ForkedEnd {
  bool ended = false;  // false when the child was still there after the limit, and was killed
  int exit_code = -1;  // the child's code when it exited, else -1
  std::chrono::steady_clock::duration took{};
};

// Forks, runs `child` in the child and ends it with _exit and the code it returns, skipping the
// test's own end; waits for it for `limit` at most, then kills it.
template <class Child>
ForkedEnd run_forked(Child child, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  ForkedEnd end;
  if (pid < 0) return end;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - started > limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      end.took = Clock::now() - started;
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end.ended = true;
  end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end.took = Clock::now() - started;
  return end;
}

}  // namespace zanbrel
