#include "image_recipe/src/builders/forbidden_functions.hpp"

#include <array>
#include <cstddef>

namespace zanbrel::builders {

namespace {

// Searched in this order: a text that calls both reports the first.
constexpr std::array<std::string_view, 2> kForbiddenFunctions = {"textureLoad",
                                                                 "textureDimensions"};

// WGSL's line breaks and blank space outside ASCII, as UTF-8: next line, left-to-right and
// right-to-left marks, line and paragraph separators.
constexpr std::string_view kNextLine = "\xC2\x85";
constexpr std::string_view kLeftToRightMark = "\xE2\x80\x8E";
constexpr std::string_view kRightToLeftMark = "\xE2\x80\x8F";
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

// The length of the line break at `pos`, or 0.
size_t line_break_at(std::string_view text, size_t pos) {
  const char c = text[pos];
  if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
  const std::string_view rest = text.substr(pos);
  for (std::string_view mark : {kNextLine, kLineSeparator, kParagraphSeparator})
    if (rest.starts_with(mark)) return mark.size();
  return 0;
}

// The length of the blank space character at `pos`, or 0.
size_t blank_at(std::string_view text, size_t pos) {
  if (text[pos] == ' ' || text[pos] == '\t') return 1;
  if (size_t n = line_break_at(text, pos)) return n;
  const std::string_view rest = text.substr(pos);
  for (std::string_view mark : {kLeftToRightMark, kRightToLeftMark})
    if (rest.starts_with(mark)) return mark.size();
  return 0;
}

bool is_ascii_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Identifiers may hold any non-ASCII letter; every non-ASCII byte that is not blank space is
// taken as part of one, so a longer identifier is never mistaken for a forbidden name.
bool is_identifier_byte_at(std::string_view text, size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return is_ascii_identifier_char(text[pos]);
  return blank_at(text, pos) == 0;
}

// The position after the comment starting at `pos` ("//" or "/*", block comments nest); an
// unterminated block comment runs to the end.
size_t skip_comment(std::string_view text, size_t pos) {
  if (text[pos + 1] == '/') {
    while (pos < text.size() && line_break_at(text, pos) == 0) ++pos;
    return pos;
  }
  int depth = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("/*")) {
      ++depth;
      pos += 2;
    } else if (rest.starts_with("*/")) {
      pos += 2;
      if (--depth == 0) return pos;
    } else {
      ++pos;
    }
  }
  return pos;
}

// A digit starts a number, never an identifier: "1textureLoad(" still reads as a call.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool comment_at(std::string_view text, size_t pos) {
  return text[pos] == '/' && pos + 1 < text.size() &&
         (text[pos + 1] == '/' || text[pos + 1] == '*');
}

}  // namespace

bool calls_function(std::string_view wgsl, std::string_view name) {
  // True while the last token was `name` and only blank space or comments followed it.
  bool after_name = false;
  size_t pos = 0;
  while (pos < wgsl.size()) {
    if (comment_at(wgsl, pos)) {
      pos = skip_comment(wgsl, pos);
    } else if (size_t blank = blank_at(wgsl, pos)) {
      pos += blank;
    } else if (is_identifier_byte_at(wgsl, pos) && !is_digit(wgsl[pos])) {
      const size_t start = pos;
      while (pos < wgsl.size() && is_identifier_byte_at(wgsl, pos)) ++pos;
      after_name = wgsl.substr(start, pos - start) == name;
    } else {
      if (wgsl[pos] == '(' && after_name) return true;
      after_name = false;
      ++pos;
    }
  }
  return false;
}

std::optional<std::string> find_forbidden_function(std::string_view function_body,
                                                   std::string_view helpers) {
  for (std::string_view name : kForbiddenFunctions) {
    if (calls_function(function_body, name) || calls_function(helpers, name))
      return std::string(name) + "(";
  }
  return std::nullopt;
}

}  // namespace zanbrel::builders
