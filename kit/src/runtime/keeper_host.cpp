#include "kit/src/runtime/keeper_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "kit/src/runtime/keeper_protocol.hpp"
#include "kit/src/runtime/kernel_files.hpp"
#include "kit/src/runtime/process_owner.hpp"
#include "kit/src/runtime/process_tree.hpp"

namespace zanbrel::detail {

namespace {

// A keeper that has not been reaped.
struct LiveKeeper {
  pid_t pid;
  int pidfd;  // a copy of the caller's, -1 without one
  bool new_session;
  bool killed = false;
};

// The keepers not reaped, whose trees the process's exit kills. Never destroyed: the exit runs it
// last.
class LiveKeepers {
 public:
  static LiveKeepers& instance() {
    static auto* keepers = new LiveKeepers();
    return *keepers;
  }

  void add(pid_t pid, int pidfd, bool new_session) {
    const int copy = pidfd >= 0 ? ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard lock(mutex_);
    std::call_once(exit_hook_, [] { std::atexit([] { instance().kill_all(); }); });
    keepers_.push_back({pid, copy, new_session});
  }

  // In a child forked from the host the keepers are not its children, and not its to kill.
  void kill_all() {
    if (!owner_.is_current()) return;
    std::lock_guard lock(mutex_);
    for (LiveKeeper& keeper : keepers_) {
      if (keeper.killed || has_ended(keeper.pidfd)) continue;
      kill_keeper_tree(keeper.pid, keeper.new_session);
      keeper.killed = true;
    }
  }

  void remove(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase_if(keepers_, [&](const LiveKeeper& keeper) {
      if (keeper.pid != pid) return false;
      if (keeper.pidfd >= 0) ::close(keeper.pidfd);
      return true;
    });
  }

 private:
  LiveKeepers() = default;

  static bool has_ended(int pidfd) {
    if (pidfd < 0) return false;
    pollfd ended{pidfd, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 1;
  }

  std::mutex mutex_;
  std::once_flag exit_hook_;
  std::vector<LiveKeeper> keepers_;
  ProcessOwner owner_;
};

}  // namespace

void keeper_started(pid_t keeper, int keeper_pidfd, bool new_session) {
  LiveKeepers::instance().add(keeper, keeper_pidfd, new_session);
}

void keeper_reaped(pid_t keeper) { LiveKeepers::instance().remove(keeper); }

void kill_unanswered_keepers() { LiveKeepers::instance().kill_all(); }

void ask_keeper_to_end(pid_t keeper) {
  const sigval request{.sival_int = keeper::kEndRequest};
  ::sigqueue(keeper, keeper::end_signal(), request);
  ::kill(keeper, SIGCONT);
}

void kill_keeper_tree(pid_t keeper, bool new_session) {
  kill_process_tree(keeper);
  if (new_session) ::kill(-keeper, SIGKILL);
}

ExitStatus kept_exit_status(int keeper_status, int report) {
  keeper::EndReport end;
  ssize_t got = -1;
  if (report >= 0) {
    while ((got = ::read(report, &end, sizeof end)) < 0 && errno == EINTR) {
    }
  }
  const bool reported =
      got == static_cast<ssize_t>(sizeof end) && (WIFEXITED(end.status) || WIFSIGNALED(end.status));
  return exit_status(reported ? end.status : keeper_status);
}

namespace {

// Whether `pid` holds one of `outputs`. A process whose descriptors may not be read may.
bool holds_an_output(pid_t pid, const std::vector<std::string>& outputs) {
  if (outputs.empty()) return false;
  const std::optional<std::vector<DescriptorLink>> links = visible_descriptor_links(pid);
  if (!links) return true;
  return std::any_of(links->begin(), links->end(), [&](const DescriptorLink& link) {
    return std::find(outputs.begin(), outputs.end(), link.target) != outputs.end();
  });
}

}  // namespace

// A holder whose parent holds nothing comes to the keeper once its parent is killed, and the next
// look finds it there.
void end_leftovers(pid_t keeper, pid_t program, const std::vector<std::string>& outputs,
                   OutputWriters writers) {
  struct Found {
    pid_t pid;
    pid_t parent;
  };
  std::vector<Found> tree;
  for (const pid_t child : children_of_threads(keeper)) tree.push_back({child, keeper});
  for (size_t i = 0; i < tree.size(); ++i)
    for (const pid_t child : children_of_threads(tree[i].pid)) tree.push_back({child, tree[i].pid});
  // Until the keeper reaps it, the program is a zombie below it, its children already the
  // keeper's.
  std::erase_if(tree, [&](const Found& found) { return found.pid == program; });
  for (const Found& found : tree)
    if (writers == OutputWriters::None || !holds_an_output(found.pid, outputs))
      kill_child_of(found.parent, found.pid);
}

}  // namespace zanbrel::detail
