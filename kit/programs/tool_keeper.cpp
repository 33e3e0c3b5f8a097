// The keeper every outside tool runs under: the host starts it, and it starts the tool.
//
//   zanbrel-tool-keeper SEARCH_PATH PROGRAM [ARGUMENT...]
//
// The kernel's parent-death signal reaches only the host's own child, and a process whose parent
// ends is handed to the system's first process (or to the host, when it is that one): what a
// tool starts, a wrapper script's real program or a helper that detached itself, is lost to the
// host. The keeper closes that gap. It is the subreaper of everything below it, so whatever the
// tool starts stays in its tree however its parents end, and the host judges and kills the tree
// through it. It lives as long as anything in its tree does, and then exits as the tool did.
//
// Its parent-death signal is SIGUSR1 (set by the host before it runs): when the host's starting
// thread ends, however the host ended, the keeper kills its whole tree and exits. The signals of
// the host's terminal and group (SIGINT, SIGQUIT, SIGTERM, SIGHUP) are the tool's to act on; the
// keeper ignores them and goes when the tree does.
//
// Descriptor 3 reports the start: closed once the program runs, or holding the system's error
// (an int) when it cannot be run, after which the keeper exits with 127.
//
// It is linked on its own, with none of the engine's libraries, so that starting it costs little
// more than the program's own start: every frame of a video is one tool run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kit/src/runtime/program_search.hpp"

extern char** environ;

namespace {

constexpr int kReport = 3;
constexpr int kHostGone = SIGUSR1;
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

void set_action(int signal, void (*action)(int)) {
  struct sigaction plain {};
  plain.sa_handler = action;
  ::sigaction(signal, &plain, nullptr);
}

// In the tool's process, before it runs: the signal actions and mask the host gave the keeper.
[[noreturn]] void run_tool(char** argv, int error_pipe) {
  for (const int signal : kIgnored) set_action(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_PDEATHSIG, 0);
  zanbrel::detail::exec_searching_path(argv[2], argv[1], argv + 2, environ);
  const int error = errno;
  (void)!::write(error_pipe, &error, sizeof error);
  ::_exit(127);
}

// The tool's error when it could not be run: its end of the pipe closes at its exec.
int start_error(int error_pipe) {
  int error = 0;
  ssize_t got;
  while ((got = ::read(error_pipe, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void reap_all() {
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

// The children of every thread of `pid`, from /proc; none without it.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (!folder) return children;
  while (const dirent* task = ::readdir(folder)) {
    if (task->d_name[0] == '.') continue;
    const std::string path = tasks + "/" + task->d_name + "/children";
    FILE* list = std::fopen(path.c_str(), "re");
    if (!list) continue;
    long child = 0;
    while (std::fscanf(list, "%ld", &child) == 1) children.push_back(static_cast<pid_t>(child));
    std::fclose(list);
  }
  ::closedir(folder);
  return children;
}

// Stops every process below the keeper, walking again until a walk finds no new one (a stopped
// process starts nothing, and a process the keeper has not reaped keeps its pid), then kills them
// all. A fork bomb is outrun within a few walks; what was found is killed all the same.
void kill_processes_below() {
  std::vector<pid_t> found;
  bool more = true;
  for (int walk = 0; walk < 16 && more; ++walk) {
    more = false;
    std::vector<pid_t> parents{::getpid()};
    parents.insert(parents.end(), found.begin(), found.end());
    for (const pid_t parent : parents) {
      for (const pid_t child : children_of(parent)) {
        if (std::find(found.begin(), found.end(), child) != found.end()) continue;
        ::kill(child, SIGSTOP);
        found.push_back(child);
        more = true;
      }
    }
  }
  for (const pid_t pid : found) ::kill(pid, SIGKILL);
}

// Kills every process below the keeper, reaping as it goes: what a killed parent leaves comes
// to the keeper, and the next round finds it.
void end_tree() {
  for (;;) {
    kill_processes_below();
    const pid_t reaped = ::waitpid(-1, nullptr, 0);
    if (reaped < 0 && errno == ECHILD) return;
  }
}

// Exits as the tool did: with its code, or by the signal that ended it.
[[noreturn]] void exit_as(std::optional<int> status) {
  if (!status) ::_exit(127);
  if (WIFEXITED(*status)) ::_exit(WEXITSTATUS(*status));
  const int signal = WTERMSIG(*status);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // the tool's core, if any, is the tool's
  set_action(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // a signal whose default is to be ignored
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 127;
  ::fcntl(kReport, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Waited for below rather than handled: the loop learns of them between its own steps.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, kHostGone);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);
  for (const int signal : kIgnored) set_action(signal, SIG_IGN);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return 127;
  const pid_t tool = ::fork();
  if (tool == 0) run_tool(argv, error_pipe[1]);
  ::close(error_pipe[1]);
  const int error = tool < 0 ? errno : start_error(error_pipe[0]);
  ::close(error_pipe[0]);
  if (error != 0) {
    (void)!::write(kReport, &error, sizeof error);
    reap_all();
    return 127;
  }
  ::close(kReport);

  std::optional<int> tool_status;
  for (;;) {
    siginfo_t info{};
    const int signal = ::sigwaitinfo(&waited, &info);
    if (signal == kHostGone) {
      end_tree();
      exit_as(tool_status ? tool_status : std::optional<int>(SIGKILL));
    }
    if (signal != SIGCHLD) continue;
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0)
      if (reaped == tool) tool_status = status;
    if (reaped < 0 && errno == ECHILD) exit_as(tool_status);
  }
}
