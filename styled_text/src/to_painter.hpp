// Styled text into a painter: its lines laid out, each distinct glyph outline and render style
// one illustration drawn at every place it occurs.
#pragma once

#include "image_recipe/src/painter/painter.hpp"
#include "kit/src/context.hpp"
#include "styled_text/src/styled_text.hpp"

namespace zanbrel {

// A new painter holding the text; the empty painter for a text without glyphs. Glyph outlines
// come from and go into the context's result cache. Errors: LockFailed from the cache, those of
// Font::path and of Painter::add_illustration (a style with neither brush nor fill); no partial
// painter is returned.
Result<Painter> to_painter(const StyledString& text, Context context);

}  // namespace zanbrel
