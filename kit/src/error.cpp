// The hand-written part of Error; the per-variant tables are generated into
// kit/src/generated/error_texts.cpp.
#include "kit/src/error.hpp"

#include <string>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

Error Error::from_io(std::error_code code) {
  return errors::IoFailed{code.message() + " (os error " + std::to_string(code.value()) + ")"};
}

Error Error::from_errno(int errno_value) {
  return from_io(std::error_code(errno_value, std::generic_category()));
}

std::unexpected<Error> internal_error(std::string description) {
  return fail(errors::InternalUnexpected{std::move(description)});
}

std::unexpected<Error> invalid_input(std::string description) {
  return fail(errors::InvalidInput{std::move(description)});
}

}  // namespace zanbrel
