// Small text helpers shared by error texts and debug output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbrel {

// Appends one Unicode scalar value as UTF-8 (invalid values become U+FFFD).
void append_utf8(std::string& out, char32_t c);
// Appends text in double quotes with backslash escapes, as debug output shows it.
void append_quoted(std::string& out, std::string_view text);
// Appends text with its control characters (C0, DEL and the C1 controls U+0080 to U+009F, which
// some terminals obey) as backslash escapes (\n, \u{1b}) and each byte that is not part of UTF-8
// as \xNN (as Python's "backslashreplace" shows it), everything else as it is: text from outside
// can neither break a line nor drive a terminal, and what it appends is valid UTF-8.
void append_controls_escaped(std::string& out, std::string_view text);

// The most characters of a text from outside (a server's answer, a file name it gives, an
// environment variable's value) an error shows.
inline constexpr size_t kShownOutsideCharacters = 1000;

// Text from outside as an error shows it: escaped as append_controls_escaped does, and cut once
// `limit` characters are shown (an escape counting all its characters and never split), followed
// by "... (N more characters cut)" where N counts the characters of `text` left out (a byte that
// is not UTF-8 counting as one), so the figure tells how much of the original is missing.
std::string outside_text_shown(std::string_view text, size_t limit = kShownOutsideCharacters);
// The same in double quotes, with '"' and '\\' also escaped so that the text cannot seem to end
// early.
std::string outside_text_quoted(std::string_view text, size_t limit = kShownOutsideCharacters);
// Appends one character in single quotes with escapes.
void append_quoted_char(std::string& out, char32_t c);

}  // namespace zanbrel
