// The fixed cache folder under the system temporary directory: made with every context, shared
// by all of them, never removed and, so far, never written into.
#pragma once

#include <filesystem>

#include "kit/src/error.hpp"

namespace zanbrel {

class CacheDirectory {
 public:
  // Makes <temp>/zanbrel_cache with any missing parents; an existing folder is accepted.
  static Result<CacheDirectory> create();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit CacheDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace zanbrel
