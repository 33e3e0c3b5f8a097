// One positioned glyph of shaped text (Font::shape).
#pragma once

#include <cstdint>

namespace zanbrel {

struct ShapedGlyph {
  uint32_t glyph_id = 0;
  // Byte offset, in the shaped text, of the first character of the glyph's cluster.
  uint32_t cluster = 0;
  // Em units, y growing downward.
  float x_advance = 0.0f;
  float y_advance = 0.0f;
  float x_offset = 0.0f;
  float y_offset = 0.0f;

  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

}  // namespace zanbrel
