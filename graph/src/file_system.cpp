/*
 * Resolves node file paths under the root by a purely textual check, then reads the whole
 * resulting file within the loaded-bytes limit.
 */
#include "graph/src/file_system.hpp"

#include "kit/src/files/file_read.hpp"
#include "kit/src/outside_input.hpp"

namespace zanbrel {

Result<std::string> FileSystem::full_path(std::string_view path) const {
  ZB_TRY_VOID(refuse_nul(path, "the file path"));
  if (path.starts_with('/'))
    return invalid_input("File path must be relative and cannot contain '..'");
  size_t start = 0;
  // Tests each '/'-separated component; the <= bound also visits the empty component after a
  // trailing '/', and start passing size ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == path.npos) end = path.size();
    if (path.substr(start, end - start) == "..")
      return invalid_input("File path must be relative and cannot contain '..'");
    start = end + 1;
  }
  // A separator is added only when the root lacks one; an empty root leaves the path as given.
  if (root_.empty() || root_.ends_with('/')) return root_ + std::string(path);
  return root_ + "/" + std::string(path);
}

Result<std::vector<uint8_t>> FileSystem::read_bytes(std::string_view path) const {
  return read_whole_file(ZB_TRY(full_path(path)), kMaxLoadedBytes);
}

}  // namespace zanbrel
