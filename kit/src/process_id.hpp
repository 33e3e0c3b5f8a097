// This process's id, kept in memory: checked on hot paths (every item of a fold, every GPU event)
// to tell the process that made a value from a child forked from it, which must not use it.
#pragma once

#include <sys/types.h>

namespace zanbrel {

// This process's id, without a system call: kept in memory and set anew in a child forked with
// fork() (not in one made with a bare clone or vfork, which must not run the engine's code).
pid_t current_process_id() noexcept;

}  // namespace zanbrel
