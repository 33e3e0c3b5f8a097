/*
 * Builds the failures of the inference clients and adds context to them without changing their
 * kind. own_text and same_kind cover the same six text-carrying variants. with_context reads the
 * text through one and rebuilds the error through the other. answer_failure turns an unsuccessful
 * HTTP status into either a refusal of the input or a failure of the server.
 */
#include "inference/src/failure.hpp"

#include <fmt/format.h>

#include <utility>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel::inference {

namespace {

// The text of a variant that carries one, else null.
const std::string* own_text(const Error& error) {
  // JsonParsingFailed, InternalUnexpected and InvalidInput keep their text in `description`; the
  // others keep it in `value`.
  if (const auto* e = error.get_if<errors::UserInputError>()) return &e->value;
  if (const auto* e = error.get_if<errors::IoFailed>()) return &e->value;
  if (const auto* e = error.get_if<errors::RemoteExecutionFailure>()) return &e->value;
  if (const auto* e = error.get_if<errors::JsonParsingFailed>()) return &e->description;
  if (const auto* e = error.get_if<errors::InternalUnexpected>()) return &e->description;
  if (const auto* e = error.get_if<errors::InvalidInput>()) return &e->description;
  // Null here means failure_text falls back to the display message and with_context returns the
  // error unchanged.
  return nullptr;
}

// An error of `kind`'s variant holding `text`; own_text names the variants that have one.
Error same_kind(const Error& kind, std::string text) {
  if (kind.is<errors::UserInputError>()) return errors::UserInputError{std::move(text)};
  if (kind.is<errors::IoFailed>()) return errors::IoFailed{std::move(text)};
  if (kind.is<errors::RemoteExecutionFailure>())
    return errors::RemoteExecutionFailure{std::move(text)};
  if (kind.is<errors::JsonParsingFailed>()) return errors::JsonParsingFailed{std::move(text)};
  if (kind.is<errors::InvalidInput>()) return errors::InvalidInput{std::move(text)};
  // Reached from with_context only for InternalUnexpected, because own_text returned non-null for
  // one of the six kinds.
  return errors::InternalUnexpected{std::move(text)};
}

}  // namespace

std::string answer_text_shown(long status, std::string_view body) {
  // For example, status 502 with an empty body gives "status 502 with an empty answer".
  if (body.empty()) return fmt::format("status {} with an empty answer", status);
  return outside_text_shown(body);
}

std::unexpected<Error> user_input_failure(std::string text) {
  return fail(errors::UserInputError{std::move(text)});
}

std::unexpected<Error> io_failure(std::string text) {
  return fail(errors::IoFailed{std::move(text)});
}

std::unexpected<Error> parse_failure(std::string text) {
  return fail(errors::JsonParsingFailed{std::move(text)});
}

std::unexpected<Error> answer_failure(long status, std::string_view words, std::string_view body) {
  std::string text = std::string(words) + answer_text_shown(status, body);
  // 408 and 429 say the server timed out or is throttling: nothing the input can mend.
  const bool servers_own = status == 408 || status == 429;
  // For example, 404 becomes UserInputError. 408, 429, 503 and a stray 302 all become
  // RemoteExecutionFailure.
  if (status >= 400 && status <= 499 && !servers_own) return user_input_failure(std::move(text));
  return fail(errors::RemoteExecutionFailure{std::move(text)});
}

std::string failure_text(const Error& error) {
  const std::string* own = own_text(error);
  return own ? *own : error.message();
}

std::unexpected<Error> with_context(const std::string& words, Error error) {
  const std::string* own = own_text(error);
  if (!own) return std::unexpected(std::move(error));
  // For example, IoFailed "connection refused" with "Background removal request failed: " becomes
  // IoFailed "Background removal request failed: connection refused".
  return std::unexpected(same_kind(error, words + *own));
}

}  // namespace zanbrel::inference
