#include "kit/src/text_util.hpp"

#include <fmt/format.h>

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

}  // namespace

void append_controls_escaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (is_c0_or_del(byte)) {
      append_control_escape(out, byte);
    } else if (c1) {
      append_control_escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(text[i]);
    }
  }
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
