// Small text helpers shared by error texts and debug output.
#pragma once

#include <string>
#include <string_view>

namespace zanbrel {

// Appends one Unicode scalar value as UTF-8 (invalid values become U+FFFD).
void append_utf8(std::string& out, char32_t c);
// Appends text in double quotes with backslash escapes, as debug output shows it.
void append_quoted(std::string& out, std::string_view text);
// Appends text with its control characters (C0, DEL and the C1 controls U+0080 to U+009F, which
// some terminals obey) as backslash escapes (\n, \u{1b}) and everything else as it is, so text
// from outside can neither break a line nor drive a terminal.
void append_controls_escaped(std::string& out, std::string_view text);
// Appends one character in single quotes with escapes.
void append_quoted_char(std::string& out, char32_t c);

}  // namespace zanbrel
