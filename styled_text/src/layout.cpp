#include "styled_text/src/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "foundation/src/utf8.hpp"

namespace zanbrel {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Empty text counts as whitespace.
bool is_white_space_text(const std::string& text) {
  const std::u32string code_points = decode_utf8_lossy(text);
  return std::all_of(code_points.begin(), code_points.end(), is_white_space);
}

bool is_newline_text(const std::string& text) {
  return text == "\n" || text == "\r" || text == "\r\n";
}

// Grows the line's metrics by one character's font at its size; a product that is not a
// number is left out.
void grow_metrics(StyledTextLine& line, const StyledCharacter& c) {
  const LineMetrics m = c.font().line_metrics();
  const auto grow = [](float& held, float value) {
    if (!std::isnan(value)) held = std::max(held, value);
  };
  grow(line.ascent, m.ascent * c.size());
  grow(line.descent, m.descent * c.size());
  grow(line.line_gap, m.line_gap * c.size());
}

StyledTextLine finished(std::vector<GlyphToDraw> glyphs, const StyledString& text) {
  StyledTextLine line{std::move(glyphs), 0.0f, 0.0f, 0.0f};
  for (const GlyphToDraw& g : line.glyphs) grow_metrics(line, text.characters()[g.character_index]);
  return line;
}

float width_of(const std::vector<GlyphToDraw>& glyphs, size_t from, const StyledString& text) {
  float width = 0.0f;
  for (size_t i = from; i < glyphs.size(); ++i) {
    width += glyphs[i].glyph.x_advance * text.characters()[glyphs[i].character_index].size();
  }
  return width;
}

// Every glyph of the text with its character, run by run of one font.
std::vector<GlyphToDraw> shape_runs(const StyledString& text) {
  const auto& characters = text.characters();
  std::vector<GlyphToDraw> glyphs;
  size_t run_start = 0;
  while (run_start < characters.size()) {
    const UniqueId font_id = characters[run_start].font().unique_id();
    size_t run_end = run_start;
    std::string joined;
    std::vector<uint32_t> starts;
    while (run_end < characters.size() && characters[run_end].font().unique_id() == font_id) {
      starts.push_back(static_cast<uint32_t>(joined.size()));
      joined += characters[run_end].character();
      ++run_end;
    }
    for (const ShapedGlyph& g : characters[run_start].font().shape(joined)) {
      // The last character starting at or before the glyph's cluster; characters the shaper
      // merged into another's cluster get no glyph of their own.
      const auto after = std::upper_bound(starts.begin(), starts.end(), g.cluster);
      const size_t offset =
          after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
      glyphs.push_back({run_start + offset, g});
    }
    run_start = run_end;
  }
  return glyphs;
}

}  // namespace

std::vector<StyledTextLine> break_into_lines(const StyledString& text) {
  const auto& characters = text.characters();
  const std::vector<GlyphToDraw> glyphs = shape_runs(text);
  const std::optional<float> wrap = text.wrap_width();
  std::vector<StyledTextLine> lines;
  std::vector<GlyphToDraw> current;
  float width = 0.0f;
  // Where the current line splits when it overflows: just after its last whitespace character;
  // none (the line's end) when it has none.
  constexpr size_t kNoBreak = SIZE_MAX;
  size_t break_point = kNoBreak;
  for (size_t first = 0; first < glyphs.size();) {
    // One group: the consecutive glyphs of one character.
    const size_t index = glyphs[first].character_index;
    size_t end = first;
    while (end < glyphs.size() && glyphs[end].character_index == index) ++end;
    const StyledCharacter& c = characters[index];
    float w = 0.0f;
    for (size_t i = first; i < end; ++i) w += glyphs[i].glyph.x_advance * c.size();
    const bool white = is_white_space_text(c.character());
    if (is_newline_text(c.character())) {
      // The newline's own height counts, so an empty line is as tall as its newline.
      StyledTextLine line = finished(std::move(current), text);
      grow_metrics(line, c);
      lines.push_back(std::move(line));
      current.clear();
      width = 0.0f;
      break_point = kNoBreak;
      first = end;
      continue;
    }
    if (wrap && !current.empty() && !white && width + w > *wrap) {
      const size_t split = break_point == kNoBreak ? current.size() : break_point;
      std::vector<GlyphToDraw> tail(current.begin() + static_cast<ptrdiff_t>(split), current.end());
      current.resize(split);
      lines.push_back(finished(std::move(current), text));
      current.clear();
      width = 0.0f;
      if (!tail.empty()) {
        const float t = width_of(tail, 0, text);
        if (w + t > *wrap) {
          lines.push_back(finished(std::move(tail), text));
        } else {
          current = std::move(tail);
          width = t;
        }
      }
      break_point = kNoBreak;
    }
    current.insert(current.end(), glyphs.begin() + static_cast<ptrdiff_t>(first),
                   glyphs.begin() + static_cast<ptrdiff_t>(end));
    width += w;
    if (white) break_point = current.size();
    first = end;
  }
  if (!current.empty()) lines.push_back(finished(std::move(current), text));
  return lines;
}

u128 glyph_cache_key(uint32_t glyph_id, const Font& font, float size) {
  Hasher h;
  h.write_u32(glyph_id);
  font.hash(h);
  h.write_f32(size);
  return h.digest128();
}

Result<std::vector<GlyphIllustration>> place_glyphs(const StyledString& text,
                                                    const std::vector<StyledTextLine>& lines,
                                                    const Cache& cache) {
  std::vector<GlyphIllustration> entries;
  // Entry key (style and glyph) to its place in `entries`: the map only finds, the vector
  // keeps the order of first occurrence.
  std::unordered_map<u128, size_t, U128Hash> entry_of;
  const Point2f origin = text.origin();
  float y = origin.y;
  for (const StyledTextLine& line : lines) {
    const float baseline = y + line.ascent;
    float pen_x = origin.x;
    for (const GlyphToDraw& g : line.glyphs) {
      const StyledCharacter& c = text.characters()[g.character_index];
      const float s = c.size();
      const float ascent = c.font().line_metrics().ascent * s;
      const float tx = pen_x + g.glyph.x_offset * s;
      const float ty = baseline - ascent + g.glyph.y_offset * s;
      pen_x += g.glyph.x_advance * s;

      const u128 glyph_key = glyph_cache_key(g.glyph.glyph_id, c.font(), s);
      std::shared_ptr<const Path> path = ZB_TRY(cache.get<Path>(glyph_key));
      if (!path) {
        auto built = std::make_shared<Path>(ZB_TRY(c.font().path(g.glyph.glyph_id, s)));
        ZB_TRY_VOID(cache.insert(glyph_key, built, CacheLifetime::Medium));
        path = std::move(built);
      }
      Hasher h;
      c.render_style().hash(h);
      h.write_u128(glyph_key);
      const u128 entry_key = h.digest128();
      auto [found, inserted] = entry_of.try_emplace(entry_key, entries.size());
      if (inserted) entries.push_back({path, c.render_style(), {}});
      entries[found->second].transforms.push_back(Transform2::translation(tx, ty));
    }
    y += (line.ascent + line.descent + line.line_gap) * text.line_spacing();
  }
  return entries;
}

}  // namespace zanbrel
