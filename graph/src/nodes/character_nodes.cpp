// String-to-character node kinds: their computations, and the runs that unpack inputs and wrap
// results.
#include "graph/src/nodes/character_nodes.hpp"

#include <vector>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "graph/src/value/type.hpp"

namespace zanbrel::text {

// Any text that Character::make rejects becomes a UserInputError carrying that error.
Result<Character> single_character(std::string_view text) {
  auto character = Character::make(text);
  if (!character) return fail(errors::UserInputError{std::move(character).error()});
  return std::move(*character);
}

// Each character that split_each yields becomes a Character item, in text order.
GenericList character_list(std::string_view text) {
  GenericList::Builder items;
  Character::split_each(text, [&](Character character) {
    items.push_back(Type::make<TypeKind::Character>(std::move(character)));
  });
  return std::move(items).finish();
}

}  // namespace zanbrel::text

namespace zanbrel {

namespace {

Result<Type> run(const nodes::StringToCharacter&, NodeRun& r) {
  // The input is copied into a std::string before it is parsed.
  const std::string text = ZB_TRY(r.input<TypeKind::String>(0));
  return Type::make<TypeKind::Character>(ZB_TRY(text::single_character(text)));
}

Result<Type> run(const nodes::StringToCharacterList&, NodeRun& r) {
  const std::string text = ZB_TRY(r.input<TypeKind::String>(0));
  return Type::make<TypeKind::CharacterList>(text::character_list(text));
}

}  // namespace

// The Node argument selects the matching overload of run.
void register_character_node_runs() {
  register_node_run<nodes::StringToCharacter, run>();
  register_node_run<nodes::StringToCharacterList, run>();
}

}  // namespace zanbrel
