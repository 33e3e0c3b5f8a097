// Writing files the engine makes itself: new files that never replace anything, and the
// overwrite of a regular file it made before. Neither ever opens a FIFO or a device, so neither
// waits on anything but the disk. Saves to a path a user names are in file_save.hpp.
//
// Errors: InvalidInput "the file path holds a NUL byte"; IoFailed with the system's text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

// Writes every byte to `fd`, a descriptor in blocking mode.
Result<void> write_all(int fd, std::span<const uint8_t> bytes);

// A new file at `path` holding `bytes`, created with `mode` before the umask; fails with the
// system's "File exists" when anything, a link included, is at the path already.
Result<void> write_new_file(const std::string& path, std::span<const uint8_t> bytes,
                            mode_t mode = 0600);

// Replaces the content of the regular file at `path` in place; a link at the path is refused,
// and anything but a regular file with IoFailed "PATH is not a regular file".
Result<void> overwrite_regular_file(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace zanbrel
