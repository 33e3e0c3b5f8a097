#include "kit/src/files/paced_write.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/fd_wait.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

namespace {

using Clock = std::chrono::steady_clock;

// How long a writer that finds no room waits before it looks at the queue again. A pipe reports
// room only once a whole page of it is free, and a terminal only once its queue is nearly empty,
// so a reader taking a few bytes at a time shows only in the count of bytes still queued.
constexpr std::chrono::milliseconds kQueueLookPeriod{1000};

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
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

// One write into a socket: without blocking whatever mode its descriptor is in, as the
// descriptor may be one the process shares, and without SIGPIPE.
ssize_t send_without_blocking(int fd, std::span<const uint8_t> bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The request that tells how many written bytes still wait for the reader: a FIFO's unread
// bytes, a socket's or a terminal's output queue; 0 where the descriptor cannot tell.
unsigned long queue_request(int fd, mode_t mode) {
  if (S_ISFIFO(mode)) return FIONREAD;
  if (S_ISSOCK(mode)) return SIOCOUTQ;
  if (::isatty(fd)) return TIOCOUTQ;
  return 0;
}

// When the reader last took anything: a write went in, or the queue went down between two looks.
class ReaderProgress {
 public:
  ReaderProgress(int fd, mode_t mode) : fd_(fd), request_(queue_request(fd, mode)) {}

  void wrote() {
    moved_ = Clock::now();
    queued_.reset();
  }

  // Looks at the queue; false once the reader has taken nothing for `limit`.
  bool moved_within(std::chrono::milliseconds limit) {
    const Clock::time_point now = Clock::now();
    const std::optional<int> queued = queued_bytes();
    if (queued && queued_ && *queued < *queued_) moved_ = now;
    queued_ = queued;
    return now - moved_ < limit;
  }

  // When to look again: at the latest when the reader would have stalled.
  Clock::time_point next_look(std::chrono::milliseconds limit) const {
    return std::min(moved_ + limit, Clock::now() + kQueueLookPeriod);
  }

 private:
  std::optional<int> queued_bytes() const {
    int queued = 0;
    if (request_ == 0 || ::ioctl(fd_, request_, &queued) != 0) return std::nullopt;
    return queued;
  }

  int fd_;
  unsigned long request_;
  Clock::time_point moved_ = Clock::now();
  std::optional<int> queued_;
};

}  // namespace

Task<Result<void>> write_at_readers_pace(int fd, const std::string& path,
                                         std::span<const uint8_t> bytes,
                                         std::chrono::milliseconds stall_limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) co_return io_error(errno);
  const bool socket = S_ISSOCK(info.st_mode);
  ReaderProgress progress(fd, info.st_mode);
  while (!bytes.empty()) {
    const ssize_t n = socket ? send_without_blocking(fd, bytes) : write_without_sigpipe(fd, bytes);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      progress.wrote();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) co_return io_error(errno);
    if (!progress.moved_within(stall_limit))
      co_return fail(errors::IoFailed{"saving to " + path_shown(path) +
                                      " stalled: its reader took nothing for " +
                                      duration_text(stall_limit)});
    // Named first: GCC 12 can destroy a temporary of a co_await operand twice.
    auto waiting = wait_for_fd(fd, POLLOUT, progress.next_look(stall_limit));
    Result<short> seen = co_await std::move(waiting);
    if (!seen) co_return std::unexpected(std::move(seen).error());
    // Room, a reader gone that the next write reports, or time to look at the queue again.
  }
  co_return Result<void>{};
}

}  // namespace zanbrel
