#include "kit/src/runtime/process_tree.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/runtime/kernel_files.hpp"

namespace zanbrel::detail {

namespace {

// A fork bomb is outrun within this many walks; past them, what was found is killed all the same.
constexpr int kMostWalks = 16;

std::string proc_path(pid_t pid) { return "/proc/" + std::to_string(pid); }

}  // namespace

namespace {

// Stops `found` and every process below them, walking again until a walk finds no new one, then
// kills them all.
void kill_trees(std::vector<pid_t> found) {
  for (const pid_t pid : found) ::kill(pid, SIGSTOP);
  for (int walk = 0; walk < kMostWalks; ++walk) {
    bool more = false;
    // Grows as it goes: the children found are walked in the same pass.
    for (size_t i = 0; i < found.size(); ++i) {
      for (const pid_t child : children_of_threads(found[i])) {
        if (std::find(found.begin(), found.end(), child) != found.end()) continue;
        ::kill(child, SIGSTOP);
        found.push_back(child);
        more = true;
      }
    }
    if (!more) break;
  }
  for (const pid_t pid : found) ::kill(pid, SIGKILL);
}

// The far end of one of the caller's pipe ends: the pipe's inode, as /proc names it, and the
// access mode of the end held by the other side.
struct FarEnd {
  std::string link;
  int access;
};

std::optional<int> access_mode(const std::string& fdinfo) {
  const std::optional<std::string> text = read_kernel_file(fdinfo);
  if (!text) return std::nullopt;
  const size_t at = text->find("flags:");
  if (at == std::string::npos) return std::nullopt;
  // In octal, as open(2) takes them.
  const size_t start = text->find_first_not_of(" \t", at + 6);
  if (start == std::string::npos) return std::nullopt;
  unsigned flags = 0;
  const char* first = text->data() + start;
  if (std::from_chars(first, text->data() + text->size(), flags, 8).ptr == first)
    return std::nullopt;
  return static_cast<int>(flags) & O_ACCMODE;
}

bool holds_far_end(pid_t pid, const std::vector<FarEnd>& ends) {
  for (const DescriptorLink& descriptor : descriptor_links(pid)) {
    for (const FarEnd& end : ends) {
      if (descriptor.target != end.link) continue;
      // The host may have forked while it held its own end: that copy is not what the child
      // started.
      if (access_mode(proc_path(pid) + "/fdinfo/" + descriptor.fd) == end.access) return true;
    }
  }
  return false;
}

// Whether `pid` may be something the child started: not the host's own (a process the host
// forked while the child's ends of the pipes were open in it holds them too), nor older than
// the child.
bool may_descend_from_child(pid_t pid, pid_t host, std::optional<uint64_t> child_started) {
  const std::optional<ProcessStat> found = read_process_stat(pid);
  if (!found) return false;  // gone already
  if (found->parent == host) return false;
  return !child_started || found->started >= *child_started;
}

}  // namespace

void kill_process_tree(pid_t root) { kill_trees({root}); }

std::optional<uint64_t> start_ticks(pid_t pid) {
  const std::optional<ProcessStat> found = read_process_stat(pid);
  if (!found) return std::nullopt;
  return found->started;
}

bool far_end_held(int fd) {
  if (fd < 0) return false;
  // The kernel tells at once when nothing holds the far end any more.
  pollfd far_gone{fd, 0, 0};
  return !(::poll(&far_gone, 1, 0) == 1 && (far_gone.revents & (POLLHUP | POLLERR)));
}

ChildPidfd open_child_pidfd(pid_t parent, pid_t pid) {
  if (pid <= 0) return {};
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return {.gone = errno == ESRCH};
  const std::vector<pid_t> children = children_of_threads(parent);
  if (std::find(children.begin(), children.end(), pid) == children.end()) {
    ::close(pidfd);
    return {.gone = true};
  }
  return {.fd = pidfd};
}

void kill_child_of(pid_t parent, pid_t pid) {
  const ChildPidfd child = open_child_pidfd(parent, pid);
  if (child.fd < 0) return;
  ::syscall(SYS_pidfd_send_signal, child.fd, SIGKILL, nullptr, 0);
  ::close(child.fd);
}

void kill_pipe_holders(std::span<const int> fds, std::optional<uint64_t> child_started) {
  std::vector<FarEnd> ends;
  for (const int fd : fds) {
    struct stat info {};
    // Only a pipe still held is worth looking through every process for.
    if (!far_end_held(fd) || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) continue;
    const int ours = ::fcntl(fd, F_GETFL);
    if (ours < 0) continue;
    const int far = (ours & O_ACCMODE) == O_RDONLY ? O_WRONLY : O_RDONLY;
    ends.push_back({"pipe:[" + std::to_string(info.st_ino) + "]", far});
  }
  if (ends.empty()) return;
  const pid_t self = ::getpid();
  std::vector<pid_t> holders;
  for (const std::string& name : numbered_entries("/proc")) {
    const std::optional<pid_t> pid = parse_kernel_number<pid_t>(name);
    if (pid && *pid != self && holds_far_end(*pid, ends) &&
        may_descend_from_child(*pid, self, child_started))
      holders.push_back(*pid);
  }
  if (!holders.empty()) kill_trees(std::move(holders));
}

}  // namespace zanbrel::detail
