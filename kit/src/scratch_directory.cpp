// Creation and symlink-safe removal of the per-context scratch folder.
#include "kit/src/scratch_directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {
namespace {

constexpr const char* kScratchFolder = "zanbrel_scratch";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::unexpected<Error> refuse(const std::filesystem::path& folder, const char* why) {
  return fail(errors::IoFailed{
      fmt::format("refusing scratch folder {}: {}", path_shown(folder.string()), why)});
}

std::unexpected<Error> folder_failure(const std::filesystem::path& folder, int errno_value) {
  return std::unexpected(
      folder_error(folder, std::error_code(errno_value, std::generic_category())));
}

// Every user of the machine makes their folders in the shared one, so it must end up writable
// by all and sticky, whatever the creation mask left of the mode asked for.
constexpr mode_t kSharedFolderMode = 01777;

// Opens the shared scratch folder without following a symbolic link in its last component, and
// checks that nobody else can rename or replace the entries we put in it. A folder of ours gets
// the shared mode, also one left with fewer bits by an earlier run under a restrictive mask.
Result<int> open_scratch_parent(const std::filesystem::path& parent) {
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    if (::lstat(parent.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return refuse(parent, "it is a symbolic link");
      if (!S_ISDIR(st.st_mode)) return refuse(parent, "it is not a directory");
    }
    return folder_failure(parent, err);
  }
  Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return folder_failure(parent, errno);
  if (!S_ISDIR(st.st_mode)) return refuse(parent, "it is not a directory");
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refuse(parent, "it belongs to another user");
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
    return refuse(parent, "it is writable by other users");
  }
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kSharedFolderMode &&
      ::fchmod(fd, kSharedFolderMode) != 0) {
    return folder_failure(parent, errno);
  }
  return owned.release();
}

// Removes `name` below `dirfd`. A symbolic link (or any non-folder) is unlinked itself, never
// followed; folders are opened with O_NOFOLLOW and emptied through their descriptor, so a link
// swapped in while we work cannot redirect the deletion. Returns 0 or the first errno met.
int remove_tree_at(int dirfd, const char* name) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
    return errno;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return err;
  }
  int first_error = 0;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    int err = is_dir ? remove_tree_at(fd, entry->d_name)
                     : (::unlinkat(fd, entry->d_name, 0) == 0 ? 0 : errno);
    if (err != 0 && first_error == 0) first_error = err;
    errno = 0;
  }
  if (errno != 0 && first_error == 0) first_error = errno;
  ::closedir(dir);
  if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && first_error == 0) first_error = errno;
  return first_error;
}

}  // namespace

Error folder_error(const std::filesystem::path& folder, std::error_code code) {
  return errors::IoFailed{fmt::format("folder {}: {} (os error {})", path_shown(folder.string()),
                                      code.message(), code.value())};
}

std::filesystem::path system_temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

Result<ScratchDirectory> ScratchDirectory::create() {
  std::filesystem::path temp = system_temp_directory();
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  if (ec) return std::unexpected(folder_error(temp, ec));

  std::filesystem::path parent = temp / kScratchFolder;
  // Sticky like the temporary directory itself: others may make their folders in it but cannot
  // rename or remove ours. The mask may take bits away here; opening it puts them back.
  if (::mkdir(parent.c_str(), kSharedFolderMode) != 0 && errno != EEXIST) {
    return folder_failure(parent, errno);
  }
  Fd parent_fd(ZB_TRY(open_scratch_parent(parent)));

  std::string name = ZB_TRY(random_uuid_v4());
  // A fresh folder only: an existing one (a random name already taken) is never adopted.
  if (::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0)
    return folder_failure(parent / name, errno);
  return ScratchDirectory(parent / name);
}

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept
    : path_(std::move(other.path_)), owner_(other.owner_) {
  other.path_.clear();
}

ScratchDirectory& ScratchDirectory::operator=(ScratchDirectory&& other) noexcept {
  if (this != &other) {
    ScratchDirectory doomed(std::move(*this));
    path_ = std::move(other.path_);
    owner_ = other.owner_;
    other.path_.clear();
  }
  return *this;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty() || !owner_.is_current()) return;
  int err = 0;
  int parent = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent < 0) {
    err = errno;
  } else {
    err = remove_tree_at(parent, path_.filename().c_str());
    ::close(parent);
  }
  if (err != 0) {
    std::string reason;
    try {
      reason = Error::from_errno(err).get_if<errors::IoFailed>()->value;
    } catch (...) {
    }
    std::fprintf(stderr, "Failed to remove scratch directory: %s\n", reason.c_str());
  }
}

Result<std::filesystem::path> ScratchDirectory::create_file_path(std::string_view extension) const {
  std::string name = ZB_TRY(random_uuid_v4());
  name += '.';
  name += extension;
  return path_ / name;
}

}  // namespace zanbrel
