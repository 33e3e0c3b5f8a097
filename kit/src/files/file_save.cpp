#include "kit/src/files/file_save.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/fd_wait.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {

namespace {

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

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

// One write into a pipe without SIGPIPE: the signal a gone reader raises is held back on this
// thread and taken off, so the write fails with EPIPE instead of ending the process.
ssize_t write_without_sigpipe(int fd, std::span<const uint8_t> bytes) {
  sigset_t pipe_only;
  sigset_t before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    const timespec now{};
    while (sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

// Writes everything into the FIFO open without blocking at `fd`, suspending while it is full.
Task<Result<void>> write_into_fifo(int fd, const std::string& path, std::span<const uint8_t> bytes,
                                   std::chrono::milliseconds stall_limit) {
  while (!bytes.empty()) {
    const ssize_t n = write_without_sigpipe(fd, bytes);
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return io_error(errno);
    // Named first: GCC 12 can destroy a temporary of a co_await operand twice.
    auto waiting = wait_for_fd(fd, POLLOUT, std::chrono::steady_clock::now() + stall_limit);
    Result<short> seen = co_await std::move(waiting);
    if (!seen) co_return std::unexpected(std::move(seen).error());
    if (*seen == 0)
      co_return fail(errors::IoFailed{"saving to " + path +
                                      " stalled: its reader took nothing for " +
                                      duration_text(stall_limit)});
    // Ready, or the reader is gone and the next write says so.
  }
  co_return Result<void>{};
}

// A FIFO, device or socket: written where it is, as a file cannot take its place. Opened
// without blocking, so a FIFO without a reader fails at once instead of waiting for one.
Task<Result<void>> write_in_place(const std::string& path, std::span<const uint8_t> bytes,
                                  bool is_fifo, std::chrono::milliseconds stall_limit) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO && is_fifo)
    co_return fail(errors::IoFailed{"cannot save to " + path + ": nobody is reading it"});
  if (fd < 0) co_return io_error(errno);
  struct stat info {};
  Result<void> written;
  if (::fstat(fd, &info) != 0) {
    written = io_error(errno);
  } else if (S_ISFIFO(info.st_mode)) {
    auto writing = write_into_fifo(fd, path, bytes, stall_limit);
    written = co_await std::move(writing);
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    written = io_error(errno);
  } else {
    // A device takes its bytes as it always has.
    written = write_all(fd, bytes);
  }
  if (::close(fd) != 0 && written) written = io_error(errno);
  co_return written;
}

}  // namespace

Task<Result<void>> save_file_replacing(std::string path, std::span<const uint8_t> bytes,
                                       std::chrono::milliseconds stall_limit) {
  ZB_CO_TRY_VOID(refuse_nul(path, "the file path"));
  if (path.empty()) co_return io_error(ENOENT);
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    // Replace what the link names, not the link itself.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  const std::filesystem::path target(path);
  if (const std::filesystem::path parent = target.parent_path(); !parent.empty()) {
    std::error_code code;
    std::filesystem::create_directories(parent, code);
    if (code) co_return std::unexpected(Error::from_io(code));
  }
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

}  // namespace zanbrel
