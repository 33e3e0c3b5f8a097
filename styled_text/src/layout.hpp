// Laying styled text out: shaping runs of one font, breaking into lines by the layout rule, and
// placing each glyph's outline. The painter gets one illustration per distinct glyph outline and
// render style, drawn at every place where it occurs.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "font/src/shaping.hpp"
#include "illustration/src/path/path.hpp"
#include "kit/src/cache.hpp"
#include "linalg/src/transform.hpp"
#include "styled_text/src/styled_text.hpp"

namespace zanbrel {

struct GlyphToDraw {
  size_t character_index = 0;  // into the styled string's characters
  ShapedGlyph glyph;           // em units
};

struct StyledTextLine {
  std::vector<GlyphToDraw> glyphs;
  // Painter units: the largest of each over the line's characters at their sizes.
  float ascent = 0.0f;
  float descent = 0.0f;
  float line_gap = 0.0f;
};

// The text's lines. Runs of characters with the same font are shaped together; a line breaks
// at each newline character ("\n", "\r", "\r\n", never drawn), and with a wrap width after the
// last whitespace character before the character that would overflow it (or just before that
// character when the line has no whitespace). Whitespace never wraps by itself.
std::vector<StyledTextLine> break_into_lines(const StyledString& text);

// One glyph outline in one render style, with the translation of every place it is drawn at.
struct GlyphIllustration {
  std::shared_ptr<const Path> path;
  RenderStyle render_style;
  std::vector<Transform2> transforms;
};

// The lines placed from the layout's origin down, each glyph's outline taken from `cache` or
// built and stored there (100 execution ticks). Entries come in the order their glyph and
// style first occur, so that overlapping glyphs and erasers paint the same way on every run.
// Errors: LockFailed from the cache, those of Font::path.
Result<std::vector<GlyphIllustration>> place_glyphs(const StyledString& text,
                                                    const std::vector<StyledTextLine>& lines,
                                                    const Cache& cache);

// The key of a glyph outline in the result cache: glyph index, font id, size.
u128 glyph_cache_key(uint32_t glyph_id, const Font& font, float size);

}  // namespace zanbrel
