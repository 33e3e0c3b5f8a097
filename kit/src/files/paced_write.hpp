// Writing into a FIFO, a socket or a device, which a file cannot take the place of, at the pace
// its reader takes the bytes, suspending through the runtime while it takes none so no worker is
// held.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Writes every byte into `fd`, opened with O_NONBLOCK onto `path`, or a socket, which is written
// without blocking in whatever mode its descriptor is. The reader counts as moving while writes go
// in or the bytes queued for it go down, however slowly; one that takes nothing for `stall_limit`
// ends the write with IoFailed "saving to PATH stalled: its reader took nothing for N s". A reader
// that goes away gives the system's text ("Broken pipe" for a FIFO or a socket), never a SIGPIPE.
Task<Result<void>> write_at_readers_pace(int fd, const std::string& path,
                                         std::span<const uint8_t> bytes,
                                         std::chrono::milliseconds stall_limit);

}  // namespace zanbrel
