// Character: one user-perceived character (an extended grapheme cluster) in NFC.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel {

class Character {
 public:
  // The text after NFC when it is exactly one grapheme cluster, else the message
  // "expected exactly one character". Ill-formed UTF-8 is read with U+FFFD replacements.
  [[nodiscard]] static std::expected<Character, std::string> make(std::string_view text);

  // The clusters of `text` (cut before normalisation), each normalised to NFC on its own.
  // Never fails; empty text gives no characters.
  static std::vector<Character> split(std::string_view text);
  // The same characters handed to `visit` one at a time, so that long text needs no list of them.
  static void split_each(std::string_view text, const std::function<void(Character)>& visit);

  // Characters of up to 8 UTF-8 bytes packed into one word, for lists that hold millions: the
  // bytes in order from the lowest, zero-filled. No other character's text holds a zero byte
  // (U+0000 is a control, always a character of its own) or starts with 0xFF, so the fill is
  // unambiguous and codes whose lowest byte is 0xFF are left free for the holder's own use.
  // Nothing for longer text.
  std::optional<uint64_t> packed() const;
  // The character `packed()` gave `code` for.
  static Character unpack(uint64_t code);

  const std::string& text() const { return text_; }
  // Bytes kept beside the character, for the result cache's byte budget: the text of one too
  // long to pack.
  uint64_t held_bytes() const { return packed() ? 0 : text_.size(); }

  // The text's UTF-8 bytes, then 0xFF.
  void hash(Hasher& h) const { h.write_str(text_); }

  bool operator==(const Character&) const = default;

 private:
  explicit Character(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace zanbrel
