// Finding and killing what a child process started, when it has no process group of its own to
// kill: the processes below it while it runs, and the processes that hold its pipes once it has
// gone (their parent is then some other process, and only the pipes still tie them to it).
//
// Both read /proc; without it they kill only what they were given. Neither waits for a death.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zanbrel::detail {

// Kills `root` and every process below it with SIGKILL. Each process found is stopped first, so
// that none starts another while the tree is walked again, and the pids found stay theirs:
// a stopped parent reaps no child. `root` must be a child of the caller that is not reaped.
void kill_process_tree(pid_t root);

// When `pid`, not reaped, started, in clock ticks after boot; nullopt without /proc.
std::optional<uint64_t> start_ticks(pid_t pid);

// Kills every process that holds the far end of one of the caller's pipe ends `fds` (-1 for
// none), the read end of an input pipe, the write end of an output pipe, given to a child that
// has been reaped and started at `child_started` (start_ticks). The caller, its own children and
// what started before the child are passed over: the caller's threads may have forked while the
// child's ends were open in it, and such copies hold them too.
void kill_pipe_holders(std::span<const int> fds, std::optional<uint64_t> child_started);

// Whether some process holds the far end of the caller's pipe end `fd`.
bool far_end_held(int fd);

// A pidfd of `pid` (-1 without one), opened while `pid` is a child of `parent`, or that it has
// gone. A pidfd names one process for good, but a pid only until its process is reaped: one
// still listed below `parent` once its pidfd is open is the very process found there. A pid no
// longer listed there may name another process by now, and its pidfd is let go.
struct ChildPidfd {
  int fd = -1;
  bool gone = false;  // it has exited, or is no longer `parent`'s child
};
ChildPidfd open_child_pidfd(pid_t parent, pid_t pid);

// Kills `pid` with SIGKILL when it is still a child of `parent` (open_child_pidfd).
void kill_child_of(pid_t parent, pid_t pid);

}  // namespace zanbrel::detail
