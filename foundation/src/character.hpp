// Character: one user-perceived character (an extended grapheme cluster) in NFC.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel {

class Character {
 public:
  // The text after NFC when it is exactly one grapheme cluster, else the message
  // "expected exactly one character". Ill-formed UTF-8 is read with U+FFFD replacements.
  static std::expected<Character, std::string> make(std::string_view text);

  // The clusters of `text` (cut before normalisation), each normalised to NFC on its own.
  // Never fails; empty text gives no characters.
  static std::vector<Character> split(std::string_view text);

  const std::string& text() const { return text_; }

  // The text's UTF-8 bytes, then 0xFF.
  void hash(Hasher& h) const { h.write_str(text_); }

  bool operator==(const Character&) const = default;

 private:
  explicit Character(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace zanbrel
