/*
 * Owns descriptors alone and opens folders as O_PATH descriptors, so later *at calls and the
 * /proc/self/fd paths built here keep acting on the folder as it was opened.
 */
#include "kit/src/files/held_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kit/src/files/file_errors.hpp"

namespace zanbrel {

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first, so a move-assignment over a live one leaks
    // nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OwnedDescriptor> open_folder(int at, const std::filesystem::path& folder, bool* missing) {
  const char* named = folder.empty() ? "." : folder.c_str();
  const int fd = ::openat(at, named, O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int error = errno;
  // `missing` is set on success too, to false, so a caller never reads a stale value.
  if (missing) *missing = fd < 0 && error == ENOENT;
  if (fd < 0) return io_error(error);
  return OwnedDescriptor(fd);
}

Result<OwnedDescriptor> duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return io_error(errno);
  return OwnedDescriptor(copy);
}

std::string path_through_descriptor(int folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

}  // namespace zanbrel
