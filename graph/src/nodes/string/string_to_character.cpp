// StringToCharacter and StringToCharacterList.
#include <string>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/text_characters.hpp"

namespace zanbrel::node_runs {

// A non-String input fails first; then any text that is not exactly one character, such as "ab" or
// "", gets single_character's error.
Result<Type> run(const nodes::StringToCharacter&, NodeRun& r) {
  const std::string text = ZB_TRY(r.input<TypeKind::String>(0));
  return Type::make<TypeKind::Character>(ZB_TRY(text::single_character(text)));
}

// Once the input is a String, nothing here can fail, since character_list returns a plain list.
Result<Type> run(const nodes::StringToCharacterList&, NodeRun& r) {
  const std::string text = ZB_TRY(r.input<TypeKind::String>(0));
  return Type::make<TypeKind::CharacterList>(text::character_list(text));
}

}  // namespace zanbrel::node_runs
