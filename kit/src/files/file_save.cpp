#include "kit/src/files/file_save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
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

// A FIFO or device: written where it is, as a file cannot take its place. Opened without
// blocking, so a FIFO without a reader fails at once instead of waiting for one.
Task<Result<void>> write_in_place(const std::string& path, std::span<const uint8_t> bytes,
                                  bool is_fifo, std::chrono::milliseconds stall_limit) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && is_fifo)
    co_return fail(errors::IoFailed{"cannot save to " + path + ": nobody is reading it"});
  if (fd < 0) co_return io_error(errno);
  auto writing = write_at_readers_pace(fd, path, bytes, stall_limit);
  Result<void> written = co_await std::move(writing);
  // The bytes a failed save left queued for a terminal are dropped, as closing it would wait for
  // them to drain.
  if (!written && ::isatty(fd)) ::tcflush(fd, TCOFLUSH);
  if (::close(fd) != 0 && written) written = io_error(errno);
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
  path = ZB_CO_TRY(follow_last_links(path));
  const std::filesystem::path target(path);
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) co_return io_error(EISDIR);
    if (!S_ISREG(existing.st_mode)) {
      auto writing = write_in_place(path, bytes, S_ISFIFO(existing.st_mode), stall_limit);
      Result<void> written = co_await std::move(writing);
      co_return written;
    }
    mode = existing.st_mode & 07777;
  }
  co_return replace_by_rename(target, bytes, mode);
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
