#include "graph/src/file_system.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {

namespace {

constexpr std::string_view kFilePath = "the file path";

std::unexpected<Error> io_error(int error) { return std::unexpected(Error::from_errno(error)); }

std::unexpected<Error> too_large(const std::string& path, size_t max_bytes) {
  return fail(errors::IoFailed{path + " is larger than the limit of " + std::to_string(max_bytes) +
                               " bytes"});
}

// Reads `fd` to its end, refusing it once it holds more than `max_bytes`: a file may grow while
// it is read, and some report no size at all.
Result<std::vector<uint8_t>> read_to_end(int fd, const std::string& path, size_t size_hint,
                                         size_t max_bytes) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_hint);
  uint8_t buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error(errno);
    if (n == 0) return bytes;
    if (static_cast<size_t>(n) > max_bytes - bytes.size()) return too_large(path, max_bytes);
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

}  // namespace

Result<std::string> FileSystem::full_path(std::string_view path) const {
  ZB_TRY_VOID(refuse_nul(path, kFilePath));
  if (path.starts_with('/'))
    return invalid_input("File path must be relative and cannot contain '..'");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == path.npos) end = path.size();
    if (path.substr(start, end - start) == "..")
      return invalid_input("File path must be relative and cannot contain '..'");
    start = end + 1;
  }
  if (root_.empty() || root_.ends_with('/')) return root_ + std::string(path);
  return root_ + "/" + std::string(path);
}

Result<std::vector<uint8_t>> FileSystem::read_bytes(std::string_view path) const {
  return read_whole_file(ZB_TRY(full_path(path)), kMaxLoadedBytes);
}

Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_bytes) {
  ZB_TRY_VOID(refuse_nul(path, kFilePath));
  // Not blocking: opening a FIFO would otherwise wait for a writer. No controlling terminal is
  // taken on when the path names one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  struct stat info {};
  Result<std::vector<uint8_t>> bytes;
  if (::fstat(fd, &info) != 0) {
    bytes = io_error(errno);
  } else if (S_ISDIR(info.st_mode)) {
    bytes = io_error(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    // A device or FIFO may never end (/dev/zero) or never answer.
    bytes = fail(errors::IoFailed{path + " is not a regular file"});
  } else if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    bytes = too_large(path, max_bytes);
  } else {
    bytes = read_to_end(fd, path, static_cast<size_t>(info.st_size), max_bytes);
  }
  ::close(fd);
  return bytes;
}

namespace {

Result<void> write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error(errno);
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

// The bytes into a fresh file at `temp`, flushed to the disk before the rename makes them the
// target's; the file is removed again on failure.
Result<void> write_new_file(const std::string& temp, std::span<const uint8_t> bytes,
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

// A FIFO, device or socket: written where it is, as a file cannot take its place.
Result<void> write_in_place(const std::string& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return io_error(errno);
  Result<void> written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) written = io_error(errno);
  return written;
}

}  // namespace

Result<void> save_file_replacing(const std::string& given, std::span<const uint8_t> bytes) {
  ZB_TRY_VOID(refuse_nul(given, kFilePath));
  if (given.empty()) return io_error(ENOENT);
  std::string path = given;
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    // Replace what the link names, not the link itself.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code code;
    std::filesystem::create_directories(parent, code);
    if (code) return std::unexpected(Error::from_io(code));
  }
  std::optional<mode_t> mode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return io_error(EISDIR);
    if (!S_ISREG(existing.st_mode)) return write_in_place(path, bytes);
    mode = existing.st_mode & 07777;
  }
  const std::string temp =
      (parent / ("." + target.filename().string() + "." + ZB_TRY(random_uuid_v4()) + ".tmp"))
          .string();
  ZB_TRY(write_new_file(temp, bytes, mode));
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return io_error(error);
  }
  return {};
}

}  // namespace zanbrel
