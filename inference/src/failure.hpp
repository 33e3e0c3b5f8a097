// How the inference clients fail: every failure reaches the user as UserInputError carrying the
// client's text ("SAM3 image request failed: connection refused"). Inner steps fail the same way,
// and an outer step that adds its own words takes the inner step's text as the cause.
#pragma once

#include <string>

#include "kit/src/error.hpp"

namespace zanbrel::inference {

// UserInputError with `text`.
std::unexpected<Error> inference_failure(std::string text);

// The text a failure carries: a UserInputError's own text, else the error's display text.
std::string failure_text(const Error& error);

// `error` as the user sees an inference failure: unchanged when it is a UserInputError, else
// its display text wrapped in one.
Error as_inference_failure(Error error);

}  // namespace zanbrel::inference
