// The string-to-character computations.
#include "graph/src/nodes/text_characters.hpp"

#include <vector>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::text {

// Character::make's own error is wrapped in UserInputError, so the node reports a user input error
// and not the raw one.
Result<Character> single_character(std::string_view text) {
  auto character = Character::make(text);
  if (!character) return fail(errors::UserInputError{std::move(character).error()});
  return std::move(*character);
}

// The builder gets one Character value per piece that split_each reports, in the order of the
// callbacks.
GenericList character_list(std::string_view text) {
  GenericList::Builder items;
  Character::split_each(text, [&](Character character) {
    items.push_back(Type::make<TypeKind::Character>(std::move(character)));
  });
  return std::move(items).finish();
}

}  // namespace zanbrel::text
