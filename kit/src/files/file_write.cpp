/*
 * Writes whole byte spans through blocking descriptors: write_all loops over partial writes, and
 * each file writer opens its path, checks it, and hands the descriptor to write_and_close, which
 * keeps the first failure, a write's before a close's.
 */
#include "kit/src/files/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/outside_input.hpp"

namespace zanbrel {

namespace {

// Writes the bytes and closes `fd`; the first failure is the result.
Result<void> write_and_close(int fd, std::span<const uint8_t> bytes) {
  Result<void> written = write_all(fd, bytes);
  // The descriptor is closed even after a failed write; a close error only replaces a success.
  if (::close(fd) != 0 && written) written = io_error(errno);
  return written;
}

}  // namespace

Result<void> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error(errno);
    // A short write moves the span on: 10 bytes with n = 4 leave 6 for the next call.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

Result<void> write_new_file(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
  ZB_TRY_VOID(refuse_nul(path, "the file path"));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return io_error(errno);
  return write_and_close(fd, bytes);
}

Result<void> overwrite_regular_file(const std::string& path, std::span<const uint8_t> bytes) {
  ZB_TRY_VOID(refuse_nul(path, "the file path"));
  // Not blocking and not truncating yet: what is there may be a FIFO put in the file's place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  struct stat info {};
  const int stat_error = ::fstat(fd, &info) == 0 ? 0 : errno;
  Result<void> regular = stat_error != 0 ? io_error(stat_error) : refuse_unless_regular(path, info);
  if (!regular) {
    ::close(fd);
    return regular;
  }
  // Truncation waits until the check has shown a regular file, so nothing else opened here is
  // emptied.
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return io_error(error);
  }
  return write_and_close(fd, bytes);
}

}  // namespace zanbrel
