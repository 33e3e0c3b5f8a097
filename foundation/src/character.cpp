// Character construction and splitting.
#include "foundation/src/character.hpp"

#include "foundation/src/grapheme.hpp"
#include "foundation/src/normalize.hpp"
#include "foundation/src/utf8.hpp"

namespace zanbrel {

// Normalises first and counts clusters in the normalised text, so input that NFC composes into one
// cluster is accepted. The normalised string is decoded again to get code points for segmentation.
std::expected<Character, std::string> Character::make(std::string_view text) {
  std::string normalized = to_nfc(decode_utf8_lossy(text));
  if (grapheme_clusters(decode_utf8_lossy(normalized)).size() != 1) {
    return std::unexpected(std::string("expected exactly one character"));
  }
  return Character(std::move(normalized));
}

std::vector<Character> Character::split(std::string_view text) {
  std::vector<Character> characters;
  split_each(text, [&](Character c) { characters.push_back(std::move(c)); });
  return characters;
}

// Clusters are cut in the decoded input before NFC, and each is normalised alone.
void Character::split_each(std::string_view text, const std::function<void(Character)>& visit) {
  const std::u32string code_points = decode_utf8_lossy(text);
  for_each_grapheme_cluster(
      code_points, [&](std::u32string_view cluster) { visit(Character(to_nfc(cluster))); });
}

std::optional<uint64_t> Character::packed() const {
  const size_t size = text_.size();
  if (size == 0 || size > 8 || static_cast<uint8_t>(text_[0]) == 0xFF) return std::nullopt;
  // A zero byte is only ever the whole of U+0000; anything else holding one stays unpacked.
  if (size > 1 && text_.find('\0') != std::string::npos) return std::nullopt;
  uint64_t code = 0;
  // Byte i fills bits 8i to 8i+7: "é" (C3 A9) packs to 0xA9C3.
  for (size_t i = 0; i < size; ++i) code |= uint64_t{static_cast<uint8_t>(text_[i])} << (8 * i);
  return code;
}

Character Character::unpack(uint64_t code) {
  std::string text(1, static_cast<char>(code & 0xFF));
  // The lowest byte is always kept, so code 0 gives U+0000's single zero byte. The other bytes
  // stop at the first zero of the fill.
  for (code >>= 8; code != 0; code >>= 8) text.push_back(static_cast<char>(code & 0xFF));
  return Character(std::move(text));
}

}  // namespace zanbrel
