// Files the nodes read under the context's root path.
//
// The guard is textual on purpose: a path given to a node is refused when it is absolute or has
// a ".." component (even one that would stay inside the root), and nothing is resolved against
// the disk, so a symbolic link below the root is followed wherever it points. The reads
// themselves are the kit's (kit/src/files): regular files only, never waiting on a FIFO or a
// device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

class FileSystem {
 public:
  explicit FileSystem(std::string root) : root_(std::move(root)) {}

  // The root joined with `path`, or InvalidInput "File path must be relative and cannot contain
  // '..'" when `path` starts with "/" or has a ".." component ("the file path holds a NUL byte"
  // when it holds one).
  Result<std::string> full_path(std::string_view path) const;
  // The whole file at full_path(path), as read_whole_file reads it with the limit of
  // kMaxLoadedBytes. Blocks the calling thread while the disk reads.
  Result<std::vector<uint8_t>> read_bytes(std::string_view path) const;

 private:
  std::string root_;
};

}  // namespace zanbrel
