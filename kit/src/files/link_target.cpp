#include "kit/src/files/link_target.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <system_error>

#include "kit/src/files/file_errors.hpp"

namespace zanbrel {

namespace {

// Whether the folder `folder` holds is part of the process file system. Its links are made by the
// kernel, and the ones for descriptors, working folders and programs lead to the very object the
// kernel holds, whatever their text says: "pipe:[N]", "socket:[N]", or the old name of a file
// since renamed or deleted. Told by the file system rather than by the text of the path, which
// can reach them under any name (/dev/fd/N, /proc/PID/task/TID/fd/N, a link of one's own, a
// process file system mounted elsewhere). Its other links lead within it, where opening finds the
// same as following their text would.
bool held_by_procfs(int folder) {
  struct statfs info {};
  return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The text of the link `name` in `folder`.
Result<std::string> link_text(int folder, const std::string& name) {
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (n < 0) return io_error(errno);
  if (size_t(n) == text.size()) return io_error(ENAMETOOLONG);
  text.resize(size_t(n));
  return text;
}

// Moves `end` to what a link's text `target` names, from the folder holding the link: its
// folder, when it names one, is opened from there. A text ending in a slash names a folder as a
// whole, which is then the end's folder and its name ".".
Result<void> step_to(LinkEnd& end, const std::filesystem::path& target) {
  const bool whole = !target.has_filename();
  const std::filesystem::path folder = whole ? target : target.parent_path();
  if (!folder.empty()) end.folder = ZB_TRY(open_folder(end.folder.get(), folder));
  end.name = whole ? std::string(".") : target.filename().string();
  end.followed = true;
  return {};
}

// Whether `a` and `b` name the same object.
bool same_object(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

// Only the last component is followed by hand: the folders on the way are looked up by the system
// as each link's folder is opened, as they are by open. Each link counts once, as the system
// counts them, so the same chains succeed and fail as they would for open; a resolving chain gives
// the folder and name of what it reaches, which the save's rename then replaces.
Result<LinkEnd> follow_last_links(int folder, const std::string& name) {
  LinkEnd end{ZB_TRY(duplicate(folder)), name};
  for (int followed = 0;; ++followed) {
    struct stat info {};
    // What cannot be looked at is left to the open or rename that comes next to report.
    if (::fstatat(end.folder.get(), end.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode))
      return end;
    if (followed == kMaxFollowedLinks) return io_error(ELOOP);
    if (held_by_procfs(end.folder.get())) {
      end.procfs_link = true;
      return end;
    }
    const std::string target = ZB_TRY(link_text(end.folder.get(), end.name));
    ZB_TRY_VOID(step_to(end, target));
  }
}

std::optional<int> descriptor_number(const std::string& link) {
  const std::string name = std::filesystem::path(link).filename().string();
  int number = -1;
  const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (parsed != std::errc() || end != name.data() + name.size() || number < 0) return std::nullopt;
  return number;
}

// The folder is resolved rather than its text read: /dev/fd and /proc/self lead to this process's
// folder by links, and the folder of a PID is compared as an object with /proc/self, so a
// process file system mounted elsewhere, or one of another PID namespace, is told apart too.
bool lists_own_descriptor(const std::string& link) {
  if (!descriptor_number(link)) return false;
  std::error_code code;
  const std::filesystem::path named = std::filesystem::path(link).parent_path();
  const std::filesystem::path folder =
      std::filesystem::canonical(named.empty() ? "." : named, code);
  if (code || folder.filename() != "fd") return false;
  std::filesystem::path process = folder.parent_path();
  if (process.parent_path().filename() == "task") process = process.parent_path().parent_path();
  return same_object(process, "/proc/self");
}

}  // namespace zanbrel
