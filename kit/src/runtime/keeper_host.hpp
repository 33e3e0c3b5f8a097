// The host's side of the keeper every outside tool runs under (programs/tool_keeper.cpp): asking
// it to end its tree, the status it reports, and what is done with what a tool leaves once it has
// exited. What the two send each other is keeper_protocol.hpp.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/src/runtime/child_process.hpp"

namespace zanbrel::detail {

// A keeper the caller started and has not reaped. While it is one, a process that exits kills
// its tree on the way out, at once: a keeper that cannot answer (frozen, or stopped under a
// debugger) would let its tool run on after the host until it is let go, and the caller's
// fallback for such a keeper is a timer that dies with the process. `keeper_pidfd` (-1 without
// one) tells, then, whether the keeper has ended meanwhile, its pid free for another process.
void keeper_started(pid_t keeper, int keeper_pidfd, bool new_session);
// The caller has reaped `keeper`.
void keeper_reaped(pid_t keeper);
// Kills the tree of every keeper started and not reaped, as the process's exit does: for an end
// that leaves by _exit, which runs no exit hook. Each tree is killed once, however often this is
// called; in a child forked from the process it does nothing.
void kill_unanswered_keepers();

// Asks `keeper`, a child of the caller that is not reaped, to end its tree: the end request,
// queued on a real-time signal so that no other signal pending for the keeper swallows it, and
// SIGCONT, so that a keeper stopped with its job answers at once. The keeper kills and reaps
// everything below it and exits, so that nothing it held comes to another parent.
void ask_keeper_to_end(pid_t keeper);

// Kills `keeper` and every process below it, and its group with a session of its own: for a
// keeper that did not answer.
void kill_keeper_tree(pid_t keeper, bool new_session);

// The status of a run under the keeper: the program's own, from the host's end of the keeper's
// channel `report` once the keeper has ended, or the keeper's `keeper_status` when it reported
// none (it was killed before it could).
ExitStatus kept_exit_status(int keeper_status, int report);

// What the output pipes say of their writers, as the host's read ends tell it.
enum class OutputWriters {
  None,     // every output pipe has reached its end or has no writer left
  Unknown,  // a writer may be left, or a read end is no longer the host's to ask
};

// Once the program under `keeper` has exited: kills every process below the keeper, the program
// aside (a zombie there until the keeper reaps it), that holds neither output pipe (`outputs`, as
// /proc names them: "pipe:[INODE]"). With no writer left on the pipes nothing holds them, whoever
// the processes are, and all of them are killed. Otherwise a process whose descriptors may not be
// read (one that made itself non-dumpable, or runs as another user) is taken for a holder.
void end_leftovers(pid_t keeper, pid_t program, const std::vector<std::string>& outputs,
                   OutputWriters writers);

}  // namespace zanbrel::detail
