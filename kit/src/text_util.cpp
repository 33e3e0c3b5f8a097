#include "kit/src/text_util.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zanbrel {

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// One control character (C0, DEL or C1) as a backslash escape.
void append_control_escape(std::string& out, unsigned code) {
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      out += fmt::format("\\u{{{:x}}}", code);
  }
}

bool is_c0_or_del(unsigned char c) { return c < 0x20 || c == 0x7F; }

void append_escaped(std::string& out, char c, char quote) {
  if (c == '\\' || c == quote) {
    out.push_back('\\');
    out.push_back(c);
  } else if (is_c0_or_del(static_cast<unsigned char>(c))) {
    append_control_escape(out, static_cast<unsigned char>(c));
  } else {
    out.push_back(c);
  }
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes of the UTF-8 character `text` starts with (1 to 4), or 0 when its first byte starts
// none: a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or a
// sequence cut short. These are the sequences a strict decoder (Python's among them) refuses.
size_t utf8_character_bytes(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (first == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (first >= 0xE1 && first <= 0xEF) {
    length = 3;
  } else if (first == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (first >= 0xF1 && first <= 0xF3) {
    length = 4;
  } else if (first == 0xF4) {
    length = 4;
    high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!is_utf8_continuation(byte(i))) return 0;
  return length;
}

// Appends the first character of `text` as append_controls_escaped shows it, with '"' and '\\'
// also escaped when `quoted`; the bytes it took.
size_t append_shown_character(std::string& out, std::string_view text, bool quoted) {
  const size_t bytes = utf8_character_bytes(text);
  const auto first = static_cast<unsigned char>(text[0]);
  if (bytes == 0) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out.push_back(kHex[first >> 4]);
    out.push_back(kHex[first & 0xF]);
    return 1;
  }
  const bool c1 = bytes == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
  if (quoted && (first == '"' || first == '\\')) {
    out.push_back('\\');
    out.push_back(static_cast<char>(first));
  } else if (bytes == 1 && is_c0_or_del(first)) {
    append_control_escape(out, first);
  } else if (c1) {
    append_control_escape(out, static_cast<unsigned char>(text[1]));
  } else {
    out.append(text.substr(0, bytes));
  }
  return bytes;
}

// Characters of valid UTF-8.
size_t count_characters(std::string_view text) {
  size_t characters = 0;
  for (char c : text) characters += is_utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return characters;
}

// Appends `text` shown as append_shown_character shows it, cut once `limit` characters are
// shown (an escape counting all its characters and never split); the characters left out.
size_t append_shown_cut(std::string& out, std::string_view text, size_t limit, bool quoted) {
  size_t shown_characters = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t before = out.size();
    const size_t bytes = append_shown_character(out, text.substr(at), quoted);
    const size_t width = count_characters(std::string_view(out).substr(before));
    if (shown_characters + width > limit) {
      out.resize(before);
      break;
    }
    shown_characters += width;
    at += bytes;
  }
  size_t cut = 0;
  for (; at < text.size(); ++cut) at += std::max<size_t>(utf8_character_bytes(text.substr(at)), 1);
  return cut;
}

void append_cut_note(std::string& out, size_t cut) {
  if (cut > 0) out += fmt::format("... ({} more character{} cut)", cut, cut == 1 ? "" : "s");
}

}  // namespace

void append_controls_escaped(std::string& out, std::string_view text) {
  for (size_t at = 0; at < text.size();) at += append_shown_character(out, text.substr(at), false);
}

std::string outside_text_shown(std::string_view text, size_t limit) {
  std::string shown;
  append_cut_note(shown, append_shown_cut(shown, text, limit, false));
  return shown;
}

std::string outside_text_quoted(std::string_view text, size_t limit) {
  std::string shown = "\"";
  append_cut_note(shown, append_shown_cut(shown, text, limit, true));
  shown += '"';
  return shown;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) append_escaped(out, c, '"');
  out.push_back('"');
}

void append_quoted_char(std::string& out, char32_t c) {
  out.push_back('\'');
  if (c < 0x80) {
    append_escaped(out, static_cast<char>(c), '\'');
  } else {
    append_utf8(out, c);
  }
  out.push_back('\'');
}

}  // namespace zanbrel
