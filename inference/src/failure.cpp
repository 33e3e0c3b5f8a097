#include "inference/src/failure.hpp"

#include <fmt/format.h>

#include <utility>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel::inference {

namespace {

// The text of a variant that carries one, else null.
const std::string* own_text(const Error& error) {
  if (const auto* e = error.get_if<errors::UserInputError>()) return &e->value;
  if (const auto* e = error.get_if<errors::IoFailed>()) return &e->value;
  if (const auto* e = error.get_if<errors::RemoteExecutionFailure>()) return &e->value;
  if (const auto* e = error.get_if<errors::JsonParsingFailed>()) return &e->description;
  if (const auto* e = error.get_if<errors::InternalUnexpected>()) return &e->description;
  if (const auto* e = error.get_if<errors::InvalidInput>()) return &e->description;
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
  return errors::InternalUnexpected{std::move(text)};
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the first `characters` UTF-8 characters of `text` end (bytes that are not UTF-8 count as
// one character each).
size_t end_of_characters(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size() && seen < characters; ++seen) {
    ++at;
    while (at < text.size() && is_utf8_continuation(text[at])) ++at;
  }
  return at;
}

size_t count_characters(std::string_view text) {
  size_t characters = 0;
  for (char c : text) characters += is_utf8_continuation(c) ? 0 : 1;
  return characters;
}

}  // namespace

std::string answer_text_shown(long status, std::string_view body) {
  if (body.empty()) return fmt::format("status {} with an empty answer", status);
  const size_t shown_end = end_of_characters(body, kShownAnswerCharacters);
  std::string shown;
  append_controls_escaped(shown, body.substr(0, shown_end));
  if (shown_end < body.size()) {
    const size_t cut = count_characters(body.substr(shown_end));
    shown += fmt::format("... ({} more character{} cut)", cut, cut == 1 ? "" : "s");
  }
  return shown;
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
  return std::unexpected(same_kind(error, words + *own));
}

}  // namespace zanbrel::inference
