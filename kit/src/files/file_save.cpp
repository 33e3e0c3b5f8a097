#include "kit/src/files/file_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/files/held_folder.hpp"
#include "kit/src/files/link_target.hpp"
#include "kit/src/files/missing_folders.hpp"
#include "kit/src/files/paced_write.hpp"
#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {

namespace {

// The path a save names, split once as the save starts into its folder part and its last name,
// and the folder it is taken from: for a relative path the working folder, held open from that
// moment. So a change of working folder while the save runs (os.chdir) moves neither its file nor
// its folders, and a working folder of any depth serves as it does for open: its own text is never
// needed. Every look, folder, open and rename of the save starts from `start()`; its errors show
// `given`, the caller's text.
struct SavePath {
  explicit SavePath(std::string text) : given(std::move(text)) {
    const std::filesystem::path path(given);
    folder = path.parent_path();
    name = path.filename().string();
    if (!path.is_absolute())
      working = OwnedDescriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  // Where the path is taken from. When the working folder cannot be opened, the system resolves
  // the path from whatever working folder there is at each step, and reports what fails.
  int start() const { return working ? working.get() : AT_FDCWD; }

  std::string given;
  std::filesystem::path folder;
  std::string name;
  OwnedDescriptor working;
};

// The folders a save makes for its path, made again when they go before its file is in them
// (another save failing takes away the folders it made, or another process does), and removed
// again, as far as they are still empty, when the save fails.
class SaveFolders {
 public:
  explicit SaveFolders(const SavePath& target) : target_(target) {}

  // Makes those that are missing.
  Result<void> make() {
    const std::vector<std::filesystem::path> now =
        ZB_TRY(make_missing_folders(target_.start(), target_.folder));
    made_.insert(made_.end(), now.begin(), now.end());
    return {};
  }
  // One look for those that went meanwhile; false when one on the way went again.
  Result<bool> make_again() {
    return make_missing_folders_once(target_.start(), target_.folder, made_);
  }
  void remove_made() const { remove_made_folders(target_.start(), made_); }

  // Opens the folder the target goes into, which the save then holds; one that went since it
  // was made is made again, a bounded number of times.
  Result<OwnedDescriptor> open() {
    for (int attempt = 1;; ++attempt) {
      bool missing = false;
      Result<OwnedDescriptor> folder = open_folder(target_.start(), target_.folder, &missing);
      if (folder || !missing || attempt == kFolderMakeAttempts) return folder;
      ZB_TRY_VOID(make_again());
    }
  }
  // The temporary file `name` made in the target's folder, named from the start in the same step.
  Result<SaveInFlight> create_in_folder(const std::string& name, bool* folder_gone) const {
    return saves_in_flight().create_through(target_.start(), target_.folder, name, folder_gone);
  }

 private:
  const SavePath& target_;
  std::vector<std::filesystem::path> made_;
};

// The temporary file `temp` in `folder`, registered while it exists, so that a process ending
// meanwhile removes it. When the folder went, and it is the one `folders` makes, the folders are
// made again and the file made at once after them, in one step with its folder's path, so that
// whoever takes them away has the least time to. Each look for the folders counts as an attempt,
// whether it made them or found one gone again.
Result<SaveInFlight> create_temporary(int folder, const std::string& temp, SaveFolders* folders) {
  bool folder_gone = false;
  Result<SaveInFlight> created = saves_in_flight().create(folder, temp, &folder_gone);
  if (created || !folder_gone || !folders) return created;
  for (int attempt = 2;; ++attempt) {
    ZB_TRY_VOID(folders->make_again());
    Result<SaveInFlight> again = folders->create_in_folder(temp, &folder_gone);
    if (again || !folder_gone || attempt == kFolderMakeAttempts) return again;
  }
}

// The bytes into a fresh file `temp` in `folder`, flushed to the disk before the rename makes them
// the file `target` there, and the folder flushed after it; the file is removed again on failure.
Result<void> write_and_rename(int folder, const std::string& temp, const std::string& target,
                              std::span<const uint8_t> bytes, std::optional<mode_t> mode,
                              SaveFolders* folders) {
  SaveInFlight file = ZB_TRY(create_temporary(folder, temp, folders));
  ZB_TRY_VOID(file.write(bytes));
  return file.finish(target, mode);
}

// The longest name the folder `folder` holds takes, as far as the system tells, and never more
// than NAME_MAX, so a temporary name within it fits wherever the target's name does.
size_t name_limit(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? std::min(size_t(limit), size_t{NAME_MAX}) : size_t{NAME_MAX};
}

// A hidden name beside the target's `name`, unique by `tag`, and no longer than `limit`: a long
// target's part is cut short, before a UTF-8 sequence rather than inside one.
std::string temporary_name(const std::string& name, const std::string& tag, size_t limit) {
  const std::string suffix = "." + tag + ".tmp";
  const size_t room = limit > suffix.size() + 1 ? limit - suffix.size() - 1 : 0;
  size_t kept = std::min(name.size(), room);
  while (kept > 0 && kept < name.size() && (uint8_t(name[kept]) & 0xC0) == 0x80) --kept;
  return "." + name.substr(0, kept) + suffix;
}

// Replaces `name` in `folder` by a new file holding the bytes.
Result<void> replace_by_rename(int folder, const std::string& name, std::span<const uint8_t> bytes,
                               std::optional<mode_t> mode, SaveFolders* folders) {
  const std::string temp = temporary_name(name, ZB_TRY(random_uuid_v4()), name_limit(folder));
  return write_and_rename(folder, temp, name, bytes, mode, folders);
}

// A name in a folder the save holds: what it writes where it is.
struct Place {
  int folder;
  std::string name;

  bool stat(struct stat& info) const { return ::fstatat(folder, name.c_str(), &info, 0) == 0; }
};

// Opens what `place` leads to for writing where it is: without blocking, so that a FIFO without
// a reader fails at once instead of waiting for one, without creating anything, and truncating
// what opening for a save truncates.
int open_in_place(const Place& place) {
  return ::openat(place.folder, place.name.c_str(),
                  O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The failure of opening `place` in place with `error`; the errors show `shown`.
std::unexpected<Error> open_failure(const Place& place, const std::string& shown, int error) {
  struct stat info {};
  if (error == ENXIO && place.stat(info) && S_ISFIFO(info.st_mode))
    return fail(errors::IoFailed{"cannot save to " + path_shown(shown) + ": nobody is reading it"});
  return io_error(error);
}

// A duplicate of the descriptor whose number the link `link` ends in, while it holds the very
// object `path` leads to; else -1. The duplicate is made first and then compared, so a number
// closed and reused meanwhile is never the one written to.
int duplicate_descriptor(const std::string& link, const Place& path) {
  const std::optional<int> number = descriptor_number(link);
  struct stat target {};
  if (!number || !path.stat(target)) return -1;
  const int fd = ::fcntl(*number, F_DUPFD_CLOEXEC, 0);
  struct stat own {};
  if (fd >= 0 && ::fstat(fd, &own) == 0 && own.st_dev == target.st_dev &&
      own.st_ino == target.st_ino)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A duplicate of the descriptor `link` lists when it passes `keep`; else -1.
template <class Keep>
int duplicate_descriptor_if(const std::string& link, const Place& path, Keep keep) {
  const int fd = duplicate_descriptor(link, path);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && keep(fd, info)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A socket cannot be opened through a descriptor's link: the socket the descriptor of the link's
// number holds here, when it is the one `path` leads to, is written through a duplicate.
int duplicate_own_socket(const std::string& link, const Place& path) {
  return duplicate_descriptor_if(
      link, path, [](int, const struct stat& info) { return S_ISSOCK(info.st_mode); });
}

// A file this process writes through the descriptor `link` lists (its output sent to a file) is
// written through a duplicate, which shares the descriptor's offset and O_APPEND: the bytes land
// where its own next write would, after what it wrote and before what it writes next, and
// nothing is truncated. Else -1, and the link is opened as before: another process's descriptor,
// one open only for reading, and a pipe or a terminal, which hold no offset, so a description of
// the save's own reaches the same place and can be non-blocking without switching the process's
// descriptor, which would share that mode, to it.
int duplicate_own_file(const std::string& link, const Place& path) {
  if (!lists_own_descriptor(link)) return -1;
  return duplicate_descriptor_if(link, path, [](int fd, const struct stat& info) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
           (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
  });
}

// A regular file reached through a descriptor's link, written where it is as whoever holds the
// descriptor sees it, and flushed to the disk as a replacing save flushes.
Result<void> write_file_in_place(int fd, std::span<const uint8_t> bytes) {
  ZB_TRY_VOID(write_all(fd, bytes));
  if (::fsync(fd) != 0) return io_error(errno);
  return {};
}

// Writes into `fd`, open in place onto the path a save shows as `shown` or a duplicate of a
// descriptor it leads to, and closes it: a regular file at once, anything else at its reader's
// pace.
Task<Result<void>> write_and_close(int fd, const std::string& shown, std::span<const uint8_t> bytes,
                                   std::chrono::milliseconds stall_limit) {
  struct stat info {};
  Result<void> written;
  if (::fstat(fd, &info) != 0) {
    written = io_error(errno);
  } else if (S_ISREG(info.st_mode)) {
    written = write_file_in_place(fd, bytes);
  } else {
    auto writing = write_at_readers_pace(fd, shown, bytes, stall_limit);
    written = co_await std::move(writing);
    // The bytes a failed save left queued for a terminal are dropped, as closing it would wait
    // for them to drain.
    if (!written && ::isatty(fd)) ::tcflush(fd, TCOFLUSH);
  }
  if (::close(fd) != 0 && written) written = io_error(errno);
  co_return written;
}

// What `path` leads to, written where it is: a FIFO or a device, which a file cannot take the
// place of, or whatever a descriptor's link (`descriptor_link`, when given) leads to, which is the
// descriptor's own object and so is never replaced. The errors show `shown`. The place and the
// link are taken by value: the task runs after the statement that makes it, when a default
// argument would be gone.
Task<Result<void>> write_in_place(Place path, const std::string& shown,
                                  std::span<const uint8_t> bytes,
                                  std::chrono::milliseconds stall_limit,
                                  std::string descriptor_link = {}) {
  int fd = open_in_place(path);
  const int error = errno;
  if (fd < 0 && error == ENXIO && !descriptor_link.empty())
    fd = duplicate_own_socket(descriptor_link, path);
  if (fd < 0) co_return open_failure(path, shown, error);
  auto writing = write_and_close(fd, shown, bytes, stall_limit);
  Result<void> written = co_await std::move(writing);
  co_return written;
}

// A path ending in a slash names a folder, which a save cannot write: it fails as opening it to
// write would ("Is a directory", or the text for what is missing on the way), and nothing is made.
// The system refuses to create anything for such a path, so the open is only asked for its error.
std::unexpected<Error> refuse_folder_path(const SavePath& target) {
  const int fd = ::openat(target.start(), target.given.c_str(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return io_error(errno);
  ::close(fd);
  return io_error(EISDIR);
}

// The save once `folders` has made the folders of `target`. The folder the target goes into is
// opened once, here, and everything after goes through it.
Task<Result<void>> save_into_folder(const SavePath& target, std::span<const uint8_t> bytes,
                                    std::chrono::milliseconds stall_limit, SaveFolders& folders) {
  OwnedDescriptor folder = ZB_CO_TRY(folders.open());
  // What the links name is replaced, never a link itself; a link's target gets no folders made.
  LinkEnd end = ZB_CO_TRY(follow_last_links(folder.get(), target.name));
  if (end.procfs_link) {
    const std::string link = path_through_descriptor(end.folder.get(), end.name);
    const Place given{folder.get(), target.name};
    if (const int own = duplicate_own_file(link, given); own >= 0) {
      auto writing = write_and_close(own, target.given, bytes, stall_limit);
      Result<void> written = co_await std::move(writing);
      co_return written;
    }
    // Opened as given, as the link's text may name nothing it leads to.
    auto writing = write_in_place(given, target.given, bytes, stall_limit, link);
    Result<void> written = co_await std::move(writing);
    co_return written;
  }
  std::optional<mode_t> mode;
  struct stat existing {};
  const Place reached{end.folder.get(), end.name};
  if (reached.stat(existing)) {
    if (S_ISDIR(existing.st_mode)) co_return io_error(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      auto writing = write_in_place(reached, target.given, bytes, stall_limit);
      Result<void> written = co_await std::move(writing);
      co_return written;
    }
    mode = existing.st_mode & 07777;
  }
  // Only the path's own folders are made again: a link's target gets none made.
  co_return replace_by_rename(end.folder.get(), end.name, bytes, mode,
                              end.followed ? nullptr : &folders);
}

}  // namespace

Task<Result<void>> save_file_replacing(std::string path, std::span<const uint8_t> bytes,
                                       std::chrono::milliseconds stall_limit) {
  ZB_CO_TRY_VOID(refuse_nul(path, "the file path"));
  if (path.empty()) co_return io_error(ENOENT);
  const SavePath target(std::move(path));
  if (target.given.back() == '/') co_return refuse_folder_path(target);
  SaveFolders folders(target);
  Result<void> saved = folders.make();
  if (saved) {
    auto saving = save_into_folder(target, bytes, stall_limit, folders);
    saved = co_await std::move(saving);
  }
  if (!saved) folders.remove_made();
  co_return saved;
}

}  // namespace zanbrel
