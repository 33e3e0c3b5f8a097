// Files the nodes read and write: paths under the context's root path, whole files by absolute
// path, and saves that replace a regular file in one step.
//
// The guard is textual on purpose: a path given to a node is refused when it is absolute or has
// a ".." component (even one that would stay inside the root), and nothing is resolved against
// the disk, so a symbolic link below the root is followed wherever it points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"

namespace zanbrel {

class FileSystem {
 public:
  explicit FileSystem(std::string root) : root_(std::move(root)) {}

  // The root joined with `path`, or InvalidInput "File path must be relative and cannot contain
  // '..'" when `path` starts with "/" or has a ".." component ("the file path holds a NUL byte"
  // when it holds one).
  Result<std::string> full_path(std::string_view path) const;
  // The whole file at full_path(path), as read_whole_file reads it with the limit of
  // kMaxLoadedBytes. Blocks the calling thread while it reads.
  Result<std::vector<uint8_t>> read_bytes(std::string_view path) const;

 private:
  std::string root_;
};

// The whole regular file at `path`, any path. The file is opened without blocking, so a FIFO
// without a writer or a device never holds the calling thread; anything but a regular file is
// refused with IoFailed "PATH is not a regular file", and one larger than `max_bytes` with
// IoFailed "PATH is larger than the limit of N bytes". Otherwise IoFailed with the system's text
// when it cannot be read (missing, a directory, no permission), and InvalidInput "the file path
// holds a NUL byte".
Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_bytes = SIZE_MAX);

// Writes `bytes` to `path` as given (relative to the working directory), creating missing parent
// directories (0777 before the umask). A missing target or a regular file gets the bytes in a new
// file beside it, which then replaces the target in one rename: a failed save leaves an existing
// file as it was. A new file gets 0666 before the umask, a replaced one keeps its permission
// bits; a symbolic link is written through. A FIFO, device or socket cannot be replaced by a
// file, so it is opened and written in place (opening a FIFO waits for its reader). A directory
// is refused. IoFailed with the system's text on failure; no temporary file is left.
// InvalidInput "the file path holds a NUL byte".
Result<void> save_file_replacing(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace zanbrel
