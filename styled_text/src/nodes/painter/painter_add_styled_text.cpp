// PainterAddStyledText: the styled string laid out into glyph outlines, drawn on top of what the
// input painter already holds. Position, fonts and sizes all come from the string.
#include "image_recipe/src/nodes/painter_values.hpp"
#include "styled_text/src/generated/node_runs.hpp"
#include "styled_text/src/to_painter.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::PainterAddStyledText&, NodeRun& r) {
  const Painter painter = ZB_TRY(painter_values::painter_input(r, 0));
  const Opaque<StyledString> text = ZB_TRY(r.input<TypeKind::StyledString>(1));
  if (!text.get()) return internal_error("a styled string value holds no string");
  const Painter drawn = ZB_TRY(to_painter(*text.get(), r.context));
  return painter_values::painter_value(painter.append(drawn));
}

}  // namespace zanbrel::node_runs
