// Reading files so that no read ever waits on anything but the disk: a file is opened without
// blocking (a FIFO without a writer or a device never holds the calling thread) and anything but
// a regular file is refused. Every whole-file read names its own cap, so a huge or growing file
// is refused rather than read into memory.
//
// Errors: InvalidInput "the file path holds a NUL byte"; IoFailed "PATH is not a regular file"
// for a FIFO, device or socket; IoFailed "PATH is larger than the limit of N bytes" past a cap;
// otherwise IoFailed with the system's text ("No such file or directory (os error 2)", "Is a
// directory (os error 21)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

// Whether the last component of a path may be a symbolic link.
enum class LastLink { Follow, Refuse };

// A regular file open for reading; closed when dropped.
class RegularFile {
 public:
  static Result<RegularFile> open(const std::string& path, LastLink last_link = LastLink::Follow);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  // The size when it was opened; the file may change meanwhile.
  uint64_t size() const { return size_; }

  // Up to `into.size()` bytes from where the last read ended; 0 at the end.
  Result<size_t> read_some(std::span<uint8_t> into);
  // Everything left, in reads of `piece_bytes`; refused once it holds more than `max_bytes`
  // (a file may grow while it is read).
  Result<std::vector<uint8_t>> read_to_end(size_t max_bytes, size_t piece_bytes = 64 << 10);

 private:
  RegularFile(std::string path, int fd, uint64_t size)
      : path_(std::move(path)), fd_(fd), size_(size) {}

  std::string path_;
  int fd_;
  uint64_t size_;
};

// The whole regular file at `path`, at most `max_bytes` of it (a file larger than that, by its
// size or by what it gives, is refused).
Result<std::vector<uint8_t>> read_whole_file(const std::string& path, size_t max_bytes,
                                             LastLink last_link = LastLink::Follow);

// The first `head_bytes` of the regular file at `path`, or all of a shorter one.
Result<std::vector<uint8_t>> read_file_head(const std::string& path, size_t head_bytes);

}  // namespace zanbrel
