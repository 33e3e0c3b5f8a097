#include "kit/src/files/file_errors.hpp"

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

namespace {

// A path as an error repeats it: a name can hold any byte but NUL and '/', and one that breaks
// a line or drives a terminal must do neither where the error is read.
std::string shown(const std::string& path) {
  std::string out;
  append_controls_escaped(out, path);
  return out;
}

}  // namespace

std::unexpected<Error> io_error(int error) { return std::unexpected(Error::from_errno(error)); }

std::unexpected<Error> not_a_regular_file(const std::string& path) {
  return fail(errors::IoFailed{shown(path) + " is not a regular file"});
}

std::unexpected<Error> larger_than_limit(const std::string& path, size_t max_bytes) {
  return fail(errors::IoFailed{shown(path) + " is larger than the limit of " +
                               std::to_string(max_bytes) + " bytes"});
}

}  // namespace zanbrel
