/*
 * Shapes UTF-8 text with the shaping library's font object. The text goes into a fresh buffer, the
 * library guesses script, direction and language, and shapes with default features. Each output
 * glyph's id, cluster, advances and offsets are then copied out in ems.
 */
#include "font/src/shaping.hpp"

#include <hb.h>

#include "font/src/lib.hpp"
#include "font/src/parsed_font.hpp"

namespace zanbrel {

std::vector<ShapedGlyph> Font::shape(std::string_view text) const {
  std::vector<ShapedGlyph> glyphs;
  if (text.empty()) return glyphs;
  hb_buffer_t* buffer = hb_buffer_create();
  // Clusters are indices into what was added: with UTF-8 text, byte offsets.
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(parsed_->font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  // Dividing by units-per-em turns design units into ems: with 2048 units per em, an advance of
  // 1401 becomes about 0.684.
  const float scale = 1.0f / static_cast<float>(units_per_em());
  glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const hb_glyph_position_t& p = positions[i];
    // The library's y grows upward, so y values are negated to make y grow downward.
    glyphs.push_back({infos[i].codepoint, infos[i].cluster, static_cast<float>(p.x_advance) * scale,
                      -static_cast<float>(p.y_advance) * scale,
                      static_cast<float>(p.x_offset) * scale,
                      -static_cast<float>(p.y_offset) * scale});
  }
  hb_buffer_destroy(buffer);
  return glyphs;
}

}  // namespace zanbrel
