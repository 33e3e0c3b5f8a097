#include "kit/src/files/missing_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

namespace {

// What making one folder found.
enum class Step {
  Made,   // this call made it
  There,  // a folder, or a link to one, was there already
  Gone,   // a folder on the way, or the one found there, went meanwhile: start over
};

// The folders of `folder`, taken from `at`, that do not exist, deepest first, up to the first that
// does or the start of `folder`. A "." or ".." step is listed too: making it finds it there once
// the folders before it are made.
Result<std::vector<std::filesystem::path>> missing_folders(int at,
                                                           const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path step = folder; step.has_relative_path(); step = step.parent_path()) {
    struct stat info {};
    if (::fstatat(at, step.c_str(), &info, 0) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      return io_error(ENOTDIR);
    }
    if (errno != ENOENT) return io_error(errno);
    missing.push_back(step);
  }
  return missing;
}

std::unexpected<Error> dangling_link(std::string_view folder) {
  return fail(errors::IoFailed{"cannot make the folder " + path_shown(folder) +
                               ": a symbolic link that leads nowhere is in its place"});
}

// What mkdir found at `step`: a folder, or a link to one, which will do; a link leading nowhere,
// which mkdir does not follow and so can never make; or nothing any more, when another process
// removed it between mkdir and this look.
Result<Step> look_at_existing(int at, const std::filesystem::path& step) {
  struct stat own {};
  if (::fstatat(at, step.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return io_error(errno);
    return Step::Gone;
  }
  struct stat led = own;
  if (S_ISLNK(own.st_mode) && ::fstatat(at, step.c_str(), &led, 0) != 0) {
    if (errno != ENOENT) return io_error(errno);
    // Either the link leads nowhere or it went since the look above.
    if (::fstatat(at, step.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0)
      return dangling_link(step.native());
    return Step::Gone;
  }
  if (!S_ISDIR(led.st_mode)) return io_error(ENOTDIR);
  return Step::There;
}

Result<Step> make_folder(int at, const std::filesystem::path& step) {
  if (::mkdirat(at, step.c_str(), 0777) == 0) return Step::Made;
  const int error = errno;
  if (error == EEXIST) return look_at_existing(at, step);
  // The folder it goes into went.
  if (error == ENOENT) return Step::Gone;
  return io_error(error);
}

}  // namespace

Result<bool> make_missing_folders_once(int at, const std::filesystem::path& folder,
                                       std::vector<std::filesystem::path>& made) {
  const std::vector<std::filesystem::path> missing = ZB_TRY(missing_folders(at, folder));
  for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
    const Step done = ZB_TRY(make_folder(at, *step));
    if (done == Step::Gone) return false;
    if (done == Step::Made) made.push_back(*step);
  }
  return true;
}

Result<std::vector<std::filesystem::path>> make_missing_folders(
    int at, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> made;
  // A folder found there may go before the next is made in it, when another save that made it
  // fails or another process takes it away: the missing ones are looked for again.
  for (int attempt = 1;; ++attempt) {
    Result<bool> pass = make_missing_folders_once(at, folder, made);
    if (pass && *pass) return made;
    if (!pass || attempt == kFolderMakeAttempts) {
      remove_made_folders(at, made);
      if (!pass) return std::unexpected(std::move(pass).error());
      return io_error(ENOENT);
    }
  }
}

void remove_made_folders(int at, const std::vector<std::filesystem::path>& made) {
  // Only an empty folder is removed, so nothing anyone else put there goes with it.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
    ::unlinkat(at, folder->c_str(), AT_REMOVEDIR);
}

}  // namespace zanbrel
