// Saving bytes to a path a user names, so that a failed save leaves an existing file whole and no
// save ever holds a worker while something outside the process decides its pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Writes `bytes` to `path` as given (relative to the working directory), creating missing parent
// directories (0777 before the umask). The bytes must stay alive until the save ends.
//
// - A missing target or a regular file gets the bytes in a new file beside it, flushed to the
//   disk, which then replaces the target in one rename: a failed save leaves an existing file as
//   it was and no temporary file behind. A new file gets 0666 before the umask, a replaced one
//   keeps its permission bits; a symbolic link is written through.
// - A FIFO cannot be replaced by a file, so it is written in place. It is opened without waiting
//   for a reader: with none, the save fails at once with IoFailed "cannot save to PATH: nobody
//   is reading it". While its reader is slow the task suspends until the FIFO takes more; a
//   reader that takes nothing for `stall_limit` ends the save with IoFailed "saving to PATH
//   stalled: its reader took nothing for N s"; one that goes away with the system's "Broken
//   pipe" text, never a SIGPIPE.
// - A device or socket is opened and written in place, as the system lets it.
// - A directory is refused with the system's "Is a directory" text.
// Other failures are IoFailed with the system's text; InvalidInput "the file path holds a NUL
// byte".
Task<Result<void>> save_file_replacing(std::string path, std::span<const uint8_t> bytes,
                                       std::chrono::milliseconds stall_limit = kTransferStallLimit);

}  // namespace zanbrel
