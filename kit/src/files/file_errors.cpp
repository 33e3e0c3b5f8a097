#include "kit/src/files/file_errors.hpp"

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

std::unexpected<Error> io_error(int error) { return std::unexpected(Error::from_errno(error)); }

std::unexpected<Error> not_a_regular_file(const std::string& path) {
  return fail(errors::IoFailed{path + " is not a regular file"});
}

std::unexpected<Error> larger_than_limit(const std::string& path, size_t max_bytes) {
  return fail(errors::IoFailed{path + " is larger than the limit of " + std::to_string(max_bytes) +
                               " bytes"});
}

}  // namespace zanbrel
