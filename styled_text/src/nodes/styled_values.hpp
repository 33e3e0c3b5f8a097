// Graph values of styled characters and strings, shared by the styled-text node runs.
#pragma once

#include <memory>
#include <vector>

#include "graph/src/nodes/node_run.hpp"
#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "styled_text/src/styled_text.hpp"

namespace zanbrel::node_runs {

// The character's font is the object characters share: a list of them counts it once.
inline Type styled_character_value(StyledCharacter c) {
  const SharedHeld font{c.font().unique_id(), c.font().held_bytes()};
  return Type::make<TypeKind::StyledCharacter>(
      Opaque<StyledCharacter>::make(std::make_shared<const StyledCharacter>(std::move(c)), font));
}

// A styled string of the list in slot 0 with `layout` and line spacing 1. The layout's slots
// are read by the caller first, so a wrong layout slot is told before a wrong list item.
inline Result<Type> styled_string_value(const GenericList& list, StyledStringLayout layout) {
  const auto items = ZB_TRY(list.as_styled_character_list());
  std::vector<StyledCharacter> characters;
  characters.reserve(items.size());
  for (const Opaque<StyledCharacter>& item : items.to_vec()) {
    if (!item.get()) return internal_error("a styled character value holds no character");
    characters.push_back(*item.get());
  }
  return Type::make<TypeKind::StyledString>(Opaque<StyledString>::make(
      std::make_shared<const StyledString>(std::move(characters), layout, 1.0f)));
}

}  // namespace zanbrel::node_runs
