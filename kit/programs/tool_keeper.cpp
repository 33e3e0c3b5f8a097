// The keeper every outside tool runs under: the host starts it, and it starts the tool.
//
//   zanbrel-tool-keeper SEARCH_PATH PROGRAM [ARGUMENT...]
//
// The kernel's parent-death signal reaches only the host's own child, and a process whose parent
// ends is handed to the system's first process (or to the host, when it is that one): what a
// tool starts, a wrapper script's real program or a helper that detached itself, is lost to the
// host. The keeper closes that gap. It is the subreaper of everything below it, so whatever the
// tool starts stays in its tree however its parents end, and the host judges the tree through it.
// It lives as long as anything in its tree does, and then exits as the tool did: with its code,
// or by its signal.
//
// The host ends a run by asking: the end signal queued by the host with kEndRequest
// (keeper_protocol.hpp). The keeper then stops and kills everything below it, reaps it all and
// exits as the tool did (killed, when it was still running). So nothing the tool started is left
// for the host to reap, even when the host is the first process of its namespace. The host asks
// so at a stop. Once the tool has exited, the host itself kills what it left that holds neither
// of its output pipes (keeper_host.cpp), so the keeper's tree, and with it the run, lasts only
// as long as those that do; the keeper lets its own copies of the tool's streams go once the tool
// runs, so that the host's ends show when nothing writes to them any more.
// The keeper ends its tree the same way when the host has ended: when the host's end of their
// channel closes, which the kernel does as the host ends or calls exec (unless a child the host
// forked holds a copy), and on its parent-death signal, which comes as the host ends or calls
// exec, whatever it forked (keeper_protocol.hpp). The
// tool's own parent-death signal is SIGKILL, so a keeper someone else kills takes the tool with
// it.
//
// The signals of the host's terminal and group (SIGINT, SIGQUIT, SIGTERM, SIGHUP) are the tool's
// to act on: they reach it through its group, and the keeper ignores them. Other signals that
// would end the keeper (SIGUSR1, SIGUSR2, SIGALRM, the real-time ones but the end request...)
// it passes on to the tool while it runs, when a process other than its parent sent them: the
// host signals the tool itself. A signal sent to the tool's whole group by another process
// reaches the tool from the group and from the keeper.
//
// Descriptor 3 is the channel to the host (keeper_protocol.hpp): the start's outcome, and at
// the end the tool's own wait status, so that the host sees a core dump as the tool's (the
// keeper re-raises the tool's signal without one). When the tool cannot be run, the keeper
// reports the system's error and exits with 127.
//
// It is linked on its own, with none of the engine's libraries, so that starting it costs little
// more than the program's own start: every frame of a video is one tool run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kit/src/runtime/keeper_protocol.hpp"
#include "kit/src/runtime/program_search.hpp"

extern char** environ;

namespace {

namespace protocol = zanbrel::detail::keeper;

constexpr int kReport = protocol::kReportFd;
// How long the end waits for a child to exit before it walks the tree again for one that escaped
// the walks (a fork bomb's newest).
constexpr int kEndRewalkMs = 50;
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
// Signals whose default would end the keeper, and which are meant for the tool.
constexpr int kPassed[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGIO,   SIGPWR,  SIGXCPU, SIGXFSZ,   SIGWINCH};

void set_action(int signal, void (*action)(int)) {
  struct sigaction plain {};
  plain.sa_handler = action;
  ::sigaction(signal, &plain, nullptr);
}

// In the tool's process, before it runs: the signal actions and mask the host gave the keeper,
// and death with the keeper, so that a tool is never left running by a keeper someone killed.
[[noreturn]] void run_tool(char** argv, int error_pipe, pid_t keeper) {
  for (const int signal : kIgnored) set_action(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(127);  // the keeper died before the signal was set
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
// all. Each walk reads every process found once, the children found in it included, so a walk
// costs time linear in the tree's size and a second walk finds what was forked as the first ran.
// A fork bomb is outrun within a few walks; what was found is killed all the same.
void kill_processes_below() {
  std::vector<pid_t> found;
  std::unordered_set<pid_t> known;
  for (int walk = 0; walk < 16; ++walk) {
    bool more = false;
    const pid_t self = ::getpid();
    for (size_t i = 0; i <= found.size(); ++i) {
      for (const pid_t child : children_of(i == 0 ? self : found[i - 1])) {
        if (!known.insert(child).second) continue;
        ::kill(child, SIGSTOP);
        found.push_back(child);
        more = true;
      }
    }
    if (!more) break;
  }
  for (const pid_t pid : found) ::kill(pid, SIGKILL);
}

// The channel's other end is the host's alone and it writes nothing there: once it reads as
// ready, the host has ended or called exec.
bool host_gone(const pollfd& channel) { return channel.revents != 0; }

// Lets go of the keeper's copies of the tool's streams, which the tool holds now, so that the
// host sees its pipes' ends once nothing the tool left writes to them.
void release_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) {
    if (null >= 0) {
      ::dup2(null, fd);
    } else {
      ::close(fd);
    }
  }
  if (null > 2) ::close(null);
}

class Keeper {
 public:
  Keeper(pid_t parent, pid_t tool) : parent_(parent), tool_(tool) {}

  // The loop until the keeper exits: the host's end, signals and reaping.
  [[noreturn]] void run(const sigset_t& waited) {
    const int signals = ::signalfd(-1, &waited, SFD_CLOEXEC);
    for (;;) {
      pollfd ready[] = {{kReport, POLLIN, 0}, {signals, POLLIN, 0}};
      // Without a signalfd (out of descriptors), signals are waited for alone.
      if (signals < 0) {
        siginfo_t info{};
        const int signal = ::sigwaitinfo(&waited, &info);
        if (signal > 0)
          on_signal(signal, info.si_code, info.si_pid,
                    sigval{.sival_ptr = info.si_value.sival_ptr});
        continue;
      }
      if (::poll(ready, 2, -1) < 0) continue;
      if (host_gone(ready[0])) end();
      signalfd_siginfo info{};
      if ((ready[1].revents & POLLIN) &&
          ::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const sigval value{.sival_ptr = reinterpret_cast<void*>(info.ssi_ptr)};
        on_signal(static_cast<int>(info.ssi_signo), info.ssi_code, static_cast<pid_t>(info.ssi_pid),
                  value);
      }
    }
  }

 private:
  void on_signal(int signal, int code, pid_t sender, sigval value) {
    if (signal == protocol::host_gone_signal()) end();
    if (signal == protocol::end_signal() && asked(code, sender, value)) end();
    if (signal == SIGCHLD) {
      if (reap()) finish();
    } else {
      pass_on(signal, code, sender, value);
    }
  }

  // Whether the host asked the keeper to end the run.
  bool asked(int code, pid_t sender, sigval value) const {
    return code == SI_QUEUE && sender == parent_ && value.sival_int == protocol::kEndRequest;
  }

  // Passes a signal on to the tool while it runs (its pid is its own until the keeper reaps it),
  // unless the keeper's parent or the kernel sent it: the host signals the tool itself, and what
  // the kernel sends (a terminal's SIGWINCH) reaches the tool's group, the tool with it.
  void pass_on(int signal, int code, pid_t sender, sigval value) const {
    if (tool_status_) return;
    if (code != SI_USER && code != SI_QUEUE && code != SI_TKILL) return;
    if (sender == parent_) return;
    if (code == SI_QUEUE) {
      ::sigqueue(tool_, signal, value);
    } else {
      ::kill(tool_, signal);
    }
  }

  // Reaps what has exited, keeping the tool's status; tells whether nothing is left below the
  // keeper.
  bool reap() {
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0)
      if (reaped == tool_) tool_status_ = status;
    return reaped < 0 && errno == ECHILD;
  }

  // Kills every process below the keeper and reaps them all, then exits as the tool did. What a
  // killed parent leaves comes to the keeper, already stopped and killed by the walk that found
  // it; only when no child has exited for a while is the tree walked again, for one that escaped
  // the walks. So the end costs time linear in the tree's size.
  [[noreturn]] void end() {
    kill_processes_below();
    sigset_t child_exits;
    sigemptyset(&child_exits);
    sigaddset(&child_exits, SIGCHLD);
    for (;;) {
      int status = 0;
      const pid_t reaped = ::waitpid(-1, &status, WNOHANG);
      if (reaped == tool_) tool_status_ = status;
      if (reaped > 0 || (reaped < 0 && errno == EINTR)) continue;
      if (reaped < 0) break;  // ECHILD: nothing is left
      const timespec wait{0, kEndRewalkMs * 1000000L};
      if (::sigtimedwait(&child_exits, nullptr, &wait) < 0 && errno == EAGAIN)
        kill_processes_below();
    }
    finish();
  }

  // Reports the tool's status to the host and exits as the tool did: with its code, or by the
  // signal that ended it.
  [[noreturn]] void finish() const {
    if (!tool_status_) ::_exit(127);
    const protocol::EndReport report{*tool_status_};
    (void)!::write(kReport, &report, sizeof report);
    const int status = *tool_status_;
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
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

  const pid_t parent_;
  const pid_t tool_;
  std::optional<int> tool_status_;  // once the tool is reaped
};

}  // namespace

int main(int argc, char** argv) {
  // First: a host that ended before this has killed the keeper with its parent-death signal,
  // so the parent read here is the host.
  const pid_t parent = ::getppid();
  if (argc < 3) return 127;
  ::fcntl(kReport, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Waited for below rather than handled: the loop learns of them between its own steps.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (const int signal : kPassed) sigaddset(&waited, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&waited, signal);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);
  for (const int signal : kIgnored) set_action(signal, SIG_IGN);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) return 127;
  const pid_t self = ::getpid();
  const pid_t tool = ::fork();
  if (tool == 0) run_tool(argv, error_pipe[1], self);
  ::close(error_pipe[1]);
  const int error = tool < 0 ? errno : start_error(error_pipe[0]);
  ::close(error_pipe[0]);
  const protocol::StartReport start{error, error == 0 ? tool : -1};
  (void)!::write(kReport, &start, sizeof start);
  if (error != 0) {
    reap_all();
    return 127;
  }
  release_streams();
  Keeper(parent, tool).run(waited);
}
