#include "kit/src/files/missing_folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kit/src/files/file_errors.hpp"

namespace zanbrel {

namespace {

// How many times the missing folders are looked for while folders on the way keep going.
constexpr int kMakeAttempts = 8;

// The folders of `folder` that do not exist, deepest first, up to the first that does. A "." or
// ".." step is listed too: making it finds it there once the folders before it are made.
Result<std::vector<std::filesystem::path>> missing_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path step = folder; step.has_relative_path(); step = step.parent_path()) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(step, code);
    if (std::filesystem::is_directory(status)) break;
    if (status.type() != std::filesystem::file_type::not_found) {
      if (std::filesystem::exists(status)) return io_error(ENOTDIR);
      return std::unexpected(Error::from_io(code));
    }
    missing.push_back(step);
  }
  return missing;
}

}  // namespace

Result<std::vector<std::filesystem::path>> make_missing_folders(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> made;
  // A folder found there may go before the next is made in it, when another save that made it
  // fails: the missing ones are looked for again, a few times.
  for (int attempt = 1;; ++attempt) {
    Result<std::vector<std::filesystem::path>> missing = missing_folders(folder);
    std::error_code code;
    if (missing) {
      for (auto step = missing->rbegin(); step != missing->rend() && !code; ++step) {
        // False without an error when the folder is there already.
        if (std::filesystem::create_directory(*step, code)) made.push_back(*step);
      }
      if (!code) return made;
    }
    if (!missing || code != std::errc::no_such_file_or_directory || attempt == kMakeAttempts) {
      remove_made_folders(made);
      if (!missing) return std::unexpected(std::move(missing).error());
      return std::unexpected(Error::from_io(code));
    }
  }
}

void remove_made_folders(const std::vector<std::filesystem::path>& made) {
  // rmdir takes only an empty folder, so nothing anyone else put there goes with it.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) ::rmdir(folder->c_str());
}

}  // namespace zanbrel
