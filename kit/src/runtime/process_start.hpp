// Starting a program as a child of the calling thread, with what posix_spawn cannot give it: the
// kernel's parent-death signal.
//
// That signal follows the thread that started the child, not the process: the child is killed
// when that thread ends. start_from_lasting_thread therefore starts children on a thread of its
// own that lives as long as the process. A start that hangs (a working folder or a PATH entry on
// a mount that does not answer) holds up only that thread and the starts queued behind it.
//
// Between the start and the program's own code, the child runs in the caller's memory (as with
// vfork) and makes only async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <array>

#include "kit/src/error.hpp"

namespace zanbrel::detail {

struct StartPlan {
  // argv[0] names the program: a path when it holds a '/', otherwise looked up along
  // `search_path` (the host's PATH; /bin:/usr/bin when null). Both vectors end with a null
  // pointer.
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* search_path = nullptr;
  // The descriptor each standard stream is given, or -1 to keep the host's. They must be 3 or
  // above, so that setting up one stream never overwrites the descriptor of another.
  std::array<int, 3> streams{-1, -1, -1};
  const char* working_directory = nullptr;  // nullptr keeps the host's
  bool new_session = false;
  // Kill the child with SIGKILL when the thread that started it ends.
  bool dies_with_starter = false;
  // The keeper program to run the program under (programs/tool_keeper.cpp), or null to run it
  // directly. The keeper is what is started: it gets its end signal (keeper_protocol.hpp) rather
  // than SIGKILL when the starting thread ends, and the start waits until it has started the
  // program or failed to.
  const char* keeper = nullptr;
};

struct Started {
  pid_t pid = -1;  // the keeper's, with one
  // With a keeper: the program's pid, and the host's end of the keeper's channel
  // (keeper_protocol.hpp), non-blocking and closed on exec, which the caller owns; -1 without.
  pid_t program = -1;
  int report = -1;
};

// Starts the program with default signal actions, an empty signal mask and no descriptor of the
// host beyond the three it is given. Fails with the system's error when a stream or the working
// folder fails, with IoFailed naming why when the program cannot be run (start_failure.hpp), and
// with InternalUnexpected when the keeper cannot be run; the child is reaped then.
Result<Started> start_program(const StartPlan& plan);

// start_program run on the thread children are started from, made on first use; the caller
// waits for the start. Fails with InternalUnexpected, starting nothing, when that thread cannot
// be made (a later call tries again) or in a process forked from the one it belongs to.
Result<Started> start_from_lasting_thread(const StartPlan& plan);

}  // namespace zanbrel::detail
