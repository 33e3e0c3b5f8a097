#include "kit/src/files/file_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/files/link_target.hpp"
#include "kit/src/files/missing_folders.hpp"
#include "kit/src/files/paced_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {

namespace {

// The bytes into a fresh file at `temp`, flushed to the disk before the rename makes them the
// target's; the file is removed again on failure.
Result<void> write_temporary_file(const std::string& temp, std::span<const uint8_t> bytes,
                                  std::optional<mode_t> mode) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return io_error(errno);
  Result<void> written = write_all(fd, bytes);
  if (written && mode && ::fchmod(fd, *mode) != 0) written = io_error(errno);
  if (written && ::fsync(fd) != 0) written = io_error(errno);
  if (::close(fd) != 0 && written) written = io_error(errno);
  if (!written) ::unlink(temp.c_str());
  return written;
}

Result<void> replace_by_rename(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                               std::optional<mode_t> mode) {
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + "." +
                                                    ZB_TRY(random_uuid_v4()) + ".tmp"))
                               .string();
  ZB_TRY(write_temporary_file(temp, bytes, mode));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return io_error(error);
  }
  return {};
}

// Opens what `path` leads to for writing where it is: without blocking, so that a FIFO without
// a reader fails at once instead of waiting for one, without creating anything, and truncating
// what opening for a save truncates.
int open_in_place(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The failure of opening `path` in place with `error`.
std::unexpected<Error> open_failure(const std::string& path, int error) {
  struct stat info {};
  if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
    return fail(errors::IoFailed{"cannot save to " + path + ": nobody is reading it"});
  return io_error(error);
}

// A socket cannot be opened through a descriptor's link. When the link's number is a descriptor
// of this process holding the same socket that `path` leads to, a duplicate of it is what the
// save writes to; else -1.
int duplicate_own_socket(const std::filesystem::path& link, const std::string& path) {
  const std::string name = link.filename().string();
  int number = -1;
  const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (parsed != std::errc() || end != name.data() + name.size() || number < 0) return -1;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || !S_ISSOCK(target.st_mode)) return -1;
  // A duplicate first, so the descriptor compared is the one written to even if the number is
  // closed and reused meanwhile.
  const int fd = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  struct stat own {};
  if (fd >= 0 && ::fstat(fd, &own) == 0 && own.st_dev == target.st_dev &&
      own.st_ino == target.st_ino)
    return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A regular file reached through a descriptor's link, written where it is as whoever holds the
// descriptor sees it, and flushed to the disk as a replacing save flushes.
Result<void> write_file_in_place(int fd, std::span<const uint8_t> bytes) {
  ZB_TRY_VOID(write_all(fd, bytes));
  if (::fsync(fd) != 0) return io_error(errno);
  return {};
}

// Writes into `fd`, open in place onto `path`, and closes it: a regular file at once, anything
// else at its reader's pace.
Task<Result<void>> write_and_close(int fd, const std::string& path, std::span<const uint8_t> bytes,
                                   std::chrono::milliseconds stall_limit) {
  struct stat info {};
  Result<void> written;
  if (::fstat(fd, &info) != 0) {
    written = io_error(errno);
  } else if (S_ISREG(info.st_mode)) {
    written = write_file_in_place(fd, bytes);
  } else {
    auto writing = write_at_readers_pace(fd, path, bytes, stall_limit);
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
// descriptor's own object and so is never replaced. The link is taken by value: the task runs
// after the statement that makes it, when a default argument would be gone.
Task<Result<void>> write_in_place(const std::string& path, std::span<const uint8_t> bytes,
                                  std::chrono::milliseconds stall_limit,
                                  std::string descriptor_link = {}) {
  int fd = open_in_place(path);
  const int error = errno;
  if (fd < 0 && error == ENXIO && !descriptor_link.empty())
    fd = duplicate_own_socket(descriptor_link, path);
  if (fd < 0) co_return open_failure(path, error);
  auto writing = write_and_close(fd, path, bytes, stall_limit);
  Result<void> written = co_await std::move(writing);
  co_return written;
}

// A path ending in a slash names a folder, which a save cannot write: it fails as opening it to
// write would ("Is a directory", or the text for what is missing on the way), and nothing is made.
// The system refuses to create anything for such a path, so the open is only asked for its error.
std::unexpected<Error> refuse_folder_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return io_error(errno);
  ::close(fd);
  return io_error(EISDIR);
}

// The save once the folders are there.
Task<Result<void>> save_into_folder(std::string path, std::span<const uint8_t> bytes,
                                    std::chrono::milliseconds stall_limit) {
  // What the links name is replaced, never a link itself; a link's target gets no folders made.
  const LinkEnd end = ZB_CO_TRY(follow_last_links(path));
  if (end.procfs_link) {
    // Opened as given, as the link's text may name nothing it leads to.
    auto writing = write_in_place(path, bytes, stall_limit, end.path);
    Result<void> written = co_await std::move(writing);
    co_return written;
  }
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(end.path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) co_return io_error(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      auto writing = write_in_place(end.path, bytes, stall_limit);
      Result<void> written = co_await std::move(writing);
      co_return written;
    }
    mode = existing.st_mode & 07777;
  }
  co_return replace_by_rename(end.path, bytes, mode);
}

}  // namespace

Task<Result<void>> save_file_replacing(std::string path, std::span<const uint8_t> bytes,
                                       std::chrono::milliseconds stall_limit) {
  ZB_CO_TRY_VOID(refuse_nul(path, "the file path"));
  if (path.empty()) co_return io_error(ENOENT);
  if (path.back() == '/') co_return refuse_folder_path(path);
  const std::vector<std::filesystem::path> made =
      ZB_CO_TRY(make_missing_folders(std::filesystem::path(path).parent_path()));
  auto saving = save_into_folder(std::move(path), bytes, stall_limit);
  Result<void> saved = co_await std::move(saving);
  if (!saved) remove_made_folders(made);
  co_return saved;
}

}  // namespace zanbrel
