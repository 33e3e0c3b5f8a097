#include "kit/src/files/file_errors.hpp"

#include <cerrno>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

// A name that breaks a line or drives a terminal must do neither where the error is read, and a
// long one must not bury the rest of the error.
std::string path_shown(std::string_view path) { return outside_text_shown(path); }

std::unexpected<Error> io_error(int error) { return std::unexpected(Error::from_errno(error)); }

std::unexpected<Error> not_a_regular_file(const std::string& path) {
  return fail(errors::IoFailed{path_shown(path) + " is not a regular file"});
}

Result<void> refuse_unless_regular(const std::string& path, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return io_error(EISDIR);
  return not_a_regular_file(path);
}

std::unexpected<Error> larger_than_limit(const std::string& path, size_t max_bytes) {
  return fail(errors::IoFailed{path_shown(path) + " is larger than the limit of " +
                               std::to_string(max_bytes) + " bytes"});
}

}  // namespace zanbrel
