/*
 * Lays the text out into lines, places one entry per distinct glyph outline and style, then adds
 * each entry to an empty painter in first-occurrence order.
 */
#include "styled_text/src/to_painter.hpp"

#include "styled_text/src/layout.hpp"

namespace zanbrel {

Result<Painter> to_painter(const StyledString& text, Context context) {
  const std::vector<StyledTextLine> lines = break_into_lines(text);
  const std::vector<GlyphIllustration> entries =
      ZB_TRY(place_glyphs(text, lines, context.result_cache()));
  Painter painter;
  for (const GlyphIllustration& entry : entries) {
    // Each added illustration replaces the painter with the returned one. ZB_TRY leaves on the
    // first failing entry, so a partial painter never escapes.
    painter = ZB_TRY(
        painter.add_illustration(Illustration{*entry.path}, entry.render_style, entry.transforms));
  }
  return painter;
}

}  // namespace zanbrel
