#include "kit/src/files/missing_folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kit/src/files/file_errors.hpp"

namespace zanbrel {

namespace {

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
  const std::vector<std::filesystem::path> missing = ZB_TRY(missing_folders(folder));
  std::vector<std::filesystem::path> made;
  for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
    std::error_code code;
    // False without an error when the folder is there already.
    if (std::filesystem::create_directory(*step, code)) made.push_back(*step);
    if (code) {
      remove_made_folders(made);
      return std::unexpected(Error::from_io(code));
    }
  }
  return made;
}

void remove_made_folders(const std::vector<std::filesystem::path>& made) {
  // rmdir takes only an empty folder, so nothing anyone else put there goes with it.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) ::rmdir(folder->c_str());
}

}  // namespace zanbrel
