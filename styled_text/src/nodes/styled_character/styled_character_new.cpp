// StyledCharacterNew: a character with its font, size and render style, stored as given (a size
// of 0, negative or NaN included); the font's bytes are shared, not copied.
#include <memory>

#include "styled_text/src/generated/node_runs.hpp"
#include "styled_text/src/nodes/styled_values.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::StyledCharacterNew&, NodeRun& r) {
  const Character character = ZB_TRY(r.input<TypeKind::Character>(0));
  const Identified<Font> font = ZB_TRY(r.input<TypeKind::Font>(1));
  const float size = ZB_TRY(r.input<TypeKind::Float>(2));
  const Opaque<RenderStyle> style = ZB_TRY(r.input<TypeKind::RenderStyle>(3));
  if (!font.object || !style.get()) return internal_error("a value holds no object");
  return styled_character_value(
      StyledCharacter(character.text(), *font.object, size, *style.get()));
}

}  // namespace zanbrel::node_runs
