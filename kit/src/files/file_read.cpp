/*
 * Opens a path as a read-only, non-blocking descriptor and refuses anything fstat does not report
 * as a regular file. RegularFile owns that descriptor and closes it when destroyed. read_some
 * retries reads the system interrupts, and read_to_end grows a buffer piece by piece until a read
 * returns nothing. read_whole_file and read_file_head are built on these two.
 */
#include "kit/src/files/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/outside_input.hpp"

namespace zanbrel {

Result<RegularFile> RegularFile::open(const std::string& path, LastLink last_link) {
  ZB_TRY_VOID(refuse_nul(path, "the file path"));
  // Not blocking: opening a FIFO would otherwise wait for a writer. No controlling terminal is
  // taken on when the path names one.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (last_link == LastLink::Refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return io_error(errno);
  struct stat info {};
  // errno is captured here, before the close on the failure path can overwrite it.
  const int stat_error = ::fstat(fd, &info) == 0 ? 0 : errno;
  Result<void> regular = stat_error != 0 ? io_error(stat_error) : refuse_unless_regular(path, info);
  if (!regular) {
    ::close(fd);
    return std::unexpected(std::move(regular).error());
  }
  return RegularFile(path, fd, static_cast<uint64_t>(info.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> RegularFile::read_some(std::span<uint8_t> into) {
  while (true) {
    const ssize_t n = ::read(fd_, into.data(), into.size());
    if (n >= 0) return static_cast<size_t>(n);
    // Only EINTR is retried; any other failure becomes IoFailed.
    if (errno != EINTR) return io_error(errno);
  }
}

Result<std::vector<uint8_t>> RegularFile::read_to_end(size_t max_bytes, size_t piece_bytes) {
  if (size_ > max_bytes) return larger_than_limit(path_, max_bytes);
  std::vector<uint8_t> bytes;
  // The reservation comes after the size check, so it never exceeds max_bytes.
  bytes.reserve(static_cast<size_t>(size_));
  while (true) {
    const size_t had = bytes.size();
    // One byte past the cap is enough to know the file is over it.
    const size_t room = max_bytes - had;
    // Example: max_bytes 100, had 90, piece_bytes 65536 gives room 10 and piece 11. An eleventh
    // byte arriving means the file has grown past the cap.
    const size_t piece = room < piece_bytes ? room + 1 : piece_bytes;
    bytes.resize(had + piece);
    const size_t n = ZB_TRY(read_some(std::span(bytes).subspan(had)));
    bytes.resize(had + n);
    if (n == 0) return bytes;
    if (bytes.size() > max_bytes) return larger_than_limit(path_, max_bytes);
  }
}

Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_bytes,
                                             LastLink last_link) {
  RegularFile file = ZB_TRY(RegularFile::open(path, last_link));
  return file.read_to_end(max_bytes);
}

Result<std::vector<uint8_t>> read_file_head(const std::string& path, size_t head_bytes) {
  RegularFile file = ZB_TRY(RegularFile::open(path));
  std::vector<uint8_t> head(head_bytes);
  size_t got = 0;
  // read_some may return fewer bytes than asked, so the loop reads until the buffer is full or a
  // read returns 0.
  while (got < head.size()) {
    const size_t n = ZB_TRY(file.read_some(std::span(head).subspan(got)));
    if (n == 0) break;
    got += n;
  }
  head.resize(got);
  return head;
}

}  // namespace zanbrel
