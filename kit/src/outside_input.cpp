#include "kit/src/outside_input.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/src/text_util.hpp"

namespace zanbrel {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Result<void> refuse_nul(std::string_view text, std::string_view what) {
  if (has_nul(text)) return invalid_input(std::string(what) + " holds a NUL byte");
  return {};
}

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool ends_authority(char c, bool free_text) {
  if (c == '/' || c == '?' || c == '#') return true;
  return free_text && std::string_view(" \t\n\r\f\v\"'<>").find(c) != std::string_view::npos;
}

// Where the passwords of the URLs in `text` lie, as the scan finds them, marked in `hidden`.
// Returns the passwords themselves.
std::vector<std::string> mark_url_passwords(std::string_view text, bool free_text,
                                            std::vector<bool>& hidden) {
  std::vector<std::string> passwords;
  size_t next = 0;
  for (size_t separator = text.find("://"); separator != text.npos;
       separator = text.find("://", next)) {
    const size_t authority = separator + 3;
    size_t end = authority;
    while (end < text.size() && !ends_authority(text[end], free_text)) ++end;
    next = end;
    size_t scheme = separator;
    while (scheme > 0 && is_scheme_char(text[scheme - 1])) --scheme;
    while (scheme < separator && !is_alpha(text[scheme])) ++scheme;  // it starts with a letter
    if (scheme == separator) continue;
    const std::string_view user_info = text.substr(authority, end - authority);
    const size_t at = user_info.rfind('@');
    const size_t colon = at == user_info.npos ? user_info.npos : user_info.substr(0, at).find(':');
    if (colon == user_info.npos) continue;
    std::fill(hidden.begin() + static_cast<ptrdiff_t>(authority + colon + 1),
              hidden.begin() + static_cast<ptrdiff_t>(authority + at), true);
    passwords.emplace_back(user_info.substr(colon + 1, at - colon - 1));
  }
  return passwords;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every byte but the unreserved ones of a URL as %XX.
std::string percent_encoded(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The forms a password may take in a tool's text: as given, without the tabs and line breaks a
// URL parser drops, decoded, and encoded as a URL writes it.
std::vector<std::string> password_forms(std::string_view password) {
  std::string cleaned(password);
  std::erase_if(cleaned, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  std::vector<std::string> forms;
  for (const std::string& given : {std::string(password), cleaned}) {
    forms.push_back(given);
    forms.push_back(percent_decoded(given));
    forms.push_back(percent_encoded(percent_decoded(given)));
  }
  std::erase_if(forms, [](const std::string& form) { return form.empty(); });
  return forms;
}

// The shortest piece of a password hidden wherever it stands. A piece this long says too much of
// a password; a shorter whole one is hidden only between ':' and '@', since it would also be
// found in ordinary words and numbers of the text.
constexpr size_t kPiece = 4;

uint32_t piece_at(std::string_view text, size_t at) {
  uint32_t piece = 0;
  for (size_t i = 0; i < kPiece; ++i) piece = piece << 8 | static_cast<unsigned char>(text[at + i]);
  return piece;
}

// Marks in `hidden` each character of `text` in a run of kPiece characters or more that a form
// of one of `passwords` also holds. Every such run is made of pieces of kPiece characters, each
// one of the form's, so one look at each place of the text finds them all.
void mark_password_pieces(std::string_view text, const std::vector<std::string>& passwords,
                          std::vector<bool>& hidden) {
  std::vector<uint32_t> pieces;
  std::vector<std::string> short_forms;
  for (const std::string& password : passwords) {
    for (const std::string& form : password_forms(password)) {
      if (form.size() < kPiece) short_forms.push_back(":" + form + "@");
      for (size_t at = 0; at + kPiece <= form.size(); ++at) pieces.push_back(piece_at(form, at));
    }
  }
  std::sort(pieces.begin(), pieces.end());
  if (!pieces.empty()) {
    for (size_t at = 0; at + kPiece <= text.size(); ++at) {
      if (std::binary_search(pieces.begin(), pieces.end(), piece_at(text, at))) {
        std::fill_n(hidden.begin() + static_cast<ptrdiff_t>(at), kPiece, true);
      }
    }
  }
  for (const std::string& form : short_forms) {
    for (size_t at = text.find(form); at != text.npos; at = text.find(form, at + 1)) {
      std::fill_n(hidden.begin() + static_cast<ptrdiff_t>(at + 1), form.size() - 2, true);
    }
  }
}

// `text` with each run of hidden characters as "***".
std::string with_hidden(std::string_view text, const std::vector<bool>& hidden) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) {
      out += text[i];
    } else if (i == 0 || !hidden[i - 1]) {
      out += "***";
    }
  }
  return out;
}

std::vector<std::string> argument_passwords(std::span<const std::string> arguments) {
  std::vector<std::string> passwords;
  for (const std::string& argument : arguments) {
    std::vector<bool> ignored(argument.size(), false);
    for (std::string& password : mark_url_passwords(argument, false, ignored))
      passwords.push_back(std::move(password));
  }
  return passwords;
}

}  // namespace

std::string tool_command_shown(std::string_view program, std::span<const std::string> arguments) {
  const std::vector<std::string> passwords = argument_passwords(arguments);
  std::string out;
  append_controls_escaped(out, program);
  for (const std::string& argument : arguments) {
    std::vector<bool> hidden(argument.size(), false);
    mark_url_passwords(argument, false, hidden);
    mark_password_pieces(argument, passwords, hidden);
    out += ' ';
    append_controls_escaped(out, with_hidden(argument, hidden));
  }
  return out;
}

std::string tool_output_shown(std::string_view output, std::span<const std::string> arguments) {
  std::vector<bool> hidden(output.size(), false);
  mark_url_passwords(output, true, hidden);
  mark_password_pieces(output, argument_passwords(arguments), hidden);
  return with_hidden(output, hidden);
}

}  // namespace zanbrel
