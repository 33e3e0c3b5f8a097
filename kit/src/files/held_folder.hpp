// A folder held open by its descriptor, so that what is made, renamed or removed in it stays in
// that very folder whatever happens meanwhile to the names leading to it: a link re-pointed, a
// working folder changed, a folder renamed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "kit/src/error.hpp"

namespace zanbrel {

// A descriptor owned alone, closed when it goes. Empty (-1) after a move.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens the folder `folder` names, relative to the folder `at` holds (AT_FDCWD: the working
// folder) unless absolute, following links as opening it would; the empty path is `at` itself.
// The descriptor serves only to name the folder to the *at calls (O_PATH): it needs no right to
// read the folder. Fails with the system's text; `missing`, when given, tells that the folder (or
// one on the way) was not there.
Result<OwnedDescriptor> open_folder(int at, const std::filesystem::path& folder,
                                    bool* missing = nullptr);

// A second descriptor for what `fd` holds. Fails with the system's text.
Result<OwnedDescriptor> duplicate(int fd);

// A path that leads to `name` in the folder `folder` holds, through the process's own
// descriptor links, however long the folder's own path is.
std::string path_through_descriptor(int folder, const std::string& name);

}  // namespace zanbrel
