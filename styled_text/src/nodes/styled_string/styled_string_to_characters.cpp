// StyledStringToCharacters: the string's characters as a list, in order; the layout and line
// spacing are left behind.
#include "styled_text/src/generated/node_runs.hpp"
#include "styled_text/src/nodes/styled_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::StyledStringToCharacters&, NodeRun& r) {
  const Opaque<StyledString> text = ZB_TRY(r.input<TypeKind::StyledString>(0));
  if (!text.get()) return internal_error("a styled string value holds no string");
  GenericList::Builder list;
  for (const StyledCharacter& c : text.get()->characters()) {
    list.push_back(styled_character_value(c));
  }
  return Type::make<TypeKind::StyledCharacterList>(std::move(list).finish());
}

}  // namespace zanbrel::node_runs
