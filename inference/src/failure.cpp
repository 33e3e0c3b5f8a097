#include "inference/src/failure.hpp"

#include <utility>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::inference {

std::unexpected<Error> inference_failure(std::string text) {
  return fail(errors::UserInputError{std::move(text)});
}

std::string failure_text(const Error& error) {
  if (const auto* text = error.get_if<errors::UserInputError>()) return text->value;
  return error.message();
}

Error as_inference_failure(Error error) {
  if (error.is<errors::UserInputError>()) return error;
  return errors::UserInputError{error.message()};
}

}  // namespace zanbrel::inference
