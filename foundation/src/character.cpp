// Character construction and splitting.
#include "foundation/src/character.hpp"

#include "foundation/src/grapheme.hpp"
#include "foundation/src/normalize.hpp"
#include "foundation/src/utf8.hpp"

namespace zanbrel {

std::expected<Character, std::string> Character::make(std::string_view text) {
  std::string normalized = to_nfc(decode_utf8_lossy(text));
  if (grapheme_clusters(decode_utf8_lossy(normalized)).size() != 1) {
    return std::unexpected(std::string("expected exactly one character"));
  }
  return Character(std::move(normalized));
}

std::vector<Character> Character::split(std::string_view text) {
  const std::u32string code_points = decode_utf8_lossy(text);
  std::vector<Character> characters;
  for (std::u32string_view cluster : grapheme_clusters(code_points)) {
    characters.push_back(Character(to_nfc(cluster)));
  }
  return characters;
}

}  // namespace zanbrel
