#include "kit/src/files/link_target.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "kit/src/files/file_errors.hpp"

namespace zanbrel {

// Only the last component is followed by hand: the folders on the way are looked up by the system
// at each lstat, as they are by open. Each link counts once, as the system counts them, so the
// same chains succeed and fail as they would for open; a resolving chain gives the name of what
// it reaches, which the save's rename then replaces.
Result<std::string> follow_last_links(const std::string& path) {
  std::filesystem::path current(path);
  for (int followed = 0;; ++followed) {
    struct stat info {};
    // What cannot be looked at is left to the open or rename that comes next to report.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
    if (followed == kMaxFollowedLinks) return io_error(ELOOP);
    std::error_code code;
    const std::filesystem::path target = std::filesystem::read_symlink(current, code);
    if (code) return std::unexpected(Error::from_io(code));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
}

}  // namespace zanbrel
