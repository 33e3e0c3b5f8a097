// A loaded OpenType or TrueType font: its line metrics, and its glyph outlines as paths the
// painter can fill. Shaping is in font/src/shaping.
//
// Threading: immutable; one font is queried from several pool threads at once. The parsed form
// is made read-only when the font is loaded, and its lazily loaded tables are set up behind the
// shaping library's own one-time initialisation.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "illustration/src/path/path.hpp"
#include "kit/src/error.hpp"
#include "kit/src/id.hpp"

namespace zanbrel {

struct ShapedGlyph;

// In em units (design units divided by units-per-em): multiplied by a font size they give
// painter units.
struct LineMetrics {
  float ascent = 0.0f;    // above the baseline, positive
  float descent = 0.0f;   // below the baseline, positive for ordinary fonts
  float line_gap = 0.0f;  // leading
};

class Font {
 public:
  // Loads one sfnt font (TrueType or OpenType outlines). FontParsingFailed for anything else:
  // too short, another signature (a collection's "ttcf" included), a table directory past the
  // end, or bytes the font library cannot read as a font with glyphs.
  static Result<Font> create(std::vector<uint8_t> bytes);

  // The positioned glyphs `text` (UTF-8) becomes, in the shaper's output (visual) order. Script,
  // direction and language are guessed from the text; default features. Advances and offsets
  // in em units with y downward; clusters are byte offsets into `text`.
  std::vector<ShapedGlyph> shape(std::string_view text) const;

  LineMetrics line_metrics() const;

  // The glyph's outline at em size `size`: x = 0 at the glyph origin, y = 0 on the font's ascent
  // line and growing downward, so the baseline is at ascent × size. Cubic segments are replaced
  // by quadratic ones within kCubicTolerance. FontGlyphNotFound for an index past the last glyph.
  Result<Path> path(uint32_t glyph_id, float size) const;

  // The fonts' identity: hashes and cache keys use it, never the bytes. Copies keep it.
  UniqueId unique_id() const { return id_; }
  uint32_t glyph_count() const;
  uint32_t units_per_em() const;
  // The whole font file.
  const std::vector<uint8_t>& bytes() const;
  // What the font keeps alive, for the result cache's byte budget: its file's bytes.
  uint64_t held_bytes() const { return bytes().size(); }

  void hash(Hasher& h) const { id_.hash(h); }

  struct Parsed;

 private:
  Font(std::shared_ptr<const Parsed> parsed, UniqueId id) : parsed_(std::move(parsed)), id_(id) {}

  std::shared_ptr<const Parsed> parsed_;
  UniqueId id_;
};

// How far, in painter units, the quadratic segments that stand for a cubic outline segment may
// stray from it: half of the distance the painter flattens curves to at scale 1, so that the two
// errors together stay below one fifth of a unit there.
inline constexpr float kCubicTolerance = 0.1f;

// The outline pen: turns one glyph outline, given in design units with y up, into a Path at a
// size, with y down and y = 0 on the ascent line. Operations come in outline order, each
// contour starting with a move. The first failing path operation is kept and ends the drawing.
class PathBuilder {
 public:
  PathBuilder(float scale, float ascent) : scale_(scale), ascent_(ascent) {}

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx0, float cy0, float x, float y);
  // Split into quadratic pieces within kCubicTolerance of the cubic.
  void curve_to(float cx0, float cy0, float cx1, float cy1, float x, float y);
  // Adds nothing: the contour ends where its last segment ended.
  void close() {}

  Result<Path> finish() &&;

 private:
  Point2f map(float x, float y) const { return {x * scale_, (ascent_ - y) * scale_}; }
  void apply(Result<Path> next);

  Path path_;
  float scale_;
  float ascent_;
  Point2f last_{};
  std::optional<Error> error_;
};

}  // namespace zanbrel
