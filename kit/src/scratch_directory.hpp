// A private temporary folder per context for files written while working (converted images,
// extracted frames, exports); deleted with everything in it when the value is released.
#pragma once

#include <filesystem>
#include <string_view>

#include "kit/src/error.hpp"
#include "kit/src/runtime/process_owner.hpp"

namespace zanbrel {

// The system temporary directory: TMPDIR when set and not empty, otherwise "/tmp".
std::filesystem::path system_temp_directory();

// IoFailed for an operating-system failure on `folder`, naming it escaped and cut as
// outside_text_shown shows text: "folder /tmp/zanbrel_scratch: Permission denied (os error 13)".
Error folder_error(const std::filesystem::path& folder, std::error_code code);

class ScratchDirectory {
 public:
  // Makes <temp>/zanbrel_scratch/<random uuid>. The shared "zanbrel_scratch" folder is made when
  // missing and given mode 01777 whenever it is ours (whatever the creation mask), so every
  // user can make folders in it while nobody touches another's entries; it is refused
  // (IoFailed) when it is a symbolic link, not a folder, owned by another user (root aside), or
  // writable by others without the sticky bit. The per-context folder is new and private to the
  // user (0700). Failures of the operating system name the folder (folder_error), and refusals
  // name it as folder_error does.
  static Result<ScratchDirectory> create();

  ScratchDirectory(ScratchDirectory&& other) noexcept;
  ScratchDirectory& operator=(ScratchDirectory&& other) noexcept;
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  // Deletes the folder and its content without following symbolic links; a failure is written
  // to standard error as "Failed to remove scratch directory: <reason>". Only in the process
  // that made it: a forked child leaves its parent's folder alone.
  ~ScratchDirectory();

  // A path for a new file in the folder: "<uuid>.<extension>". Nothing is created on disk.
  Result<std::filesystem::path> create_file_path(std::string_view extension) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  ProcessOwner owner_;
};

}  // namespace zanbrel
