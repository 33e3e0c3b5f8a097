// Fonts from the Debian font packages: loading and its refusals, shaping (kerning, right-to-left
// clusters as byte offsets), line metrics read against the font's own tables, and glyph outlines
// against the font library's own glyph extents, for TrueType and CFF outlines alike.
#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <memory>
#include <string>

#include "font/src/lib.hpp"
#include "font/src/shaping.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/debian_fonts.hpp"

namespace zanbrel {
namespace {

Font load(const char* path) {
  auto font = Font::create(test_fonts::read_bytes(path));
  EXPECT_TRUE(font.has_value()) << path;
  return std::move(*font);
}

uint32_t glyph_of(const Font& font, std::string_view letter) {
  const auto glyphs = font.shape(letter);
  EXPECT_EQ(glyphs.size(), 1u);
  return glyphs.at(0).glyph_id;
}

TEST(FontLoading, RefusesWhatIsNotOneSfntFont) {
  const std::vector<uint8_t> dejavu = test_fonts::read_bytes(test_fonts::kDejaVuSans);
  ASSERT_GT(dejavu.size(), 1000u);
  std::vector<uint8_t> collection = dejavu;
  collection[0] = 't', collection[1] = 't', collection[2] = 'c', collection[3] = 'f';
  // 0x00010000 with 200 tables, whose directory would need 3212 bytes.
  std::vector<uint8_t> short_directory = {0, 1, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0};
  short_directory.resize(3000);
  // A right signature and directory, but no tables the font library can use.
  std::vector<uint8_t> no_tables = {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"eleven bytes", std::vector<uint8_t>(dejavu.begin(), dejavu.begin() + 11)},
      {"collection", collection},
      {"directory past the end", short_directory},
      {"no tables", no_tables},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
  };
  for (const Case& c : cases) {
    auto font = Font::create(c.bytes);
    ASSERT_FALSE(font.has_value()) << c.name;
    EXPECT_TRUE(font.error().is<errors::FontParsingFailed>()) << c.name;
    EXPECT_EQ(font.error().message(), "Font parsing failed");
  }
}

TEST(FontLoading, EveryLoadIsANewFontAndCopiesKeepTheirs) {
  const auto bytes = test_fonts::read_bytes(test_fonts::kDejaVuSans);
  const Font a = *Font::create(bytes);
  const Font b = *Font::create(bytes);
  const Font copy = a;
  EXPECT_NE(a.unique_id(), b.unique_id());
  EXPECT_EQ(copy.unique_id(), a.unique_id());
  EXPECT_EQ(copy.bytes().size(), bytes.size());
}

TEST(FontShaping, LatinAdvancesAreInEmsWithKerningAndByteClusters) {
  const Font font = load(test_fonts::kDejaVuSans);
  EXPECT_TRUE(font.shape("").empty());
  const auto a_alone = font.shape("A");
  const auto av = font.shape("AV");
  ASSERT_EQ(a_alone.size(), 1u);
  ASSERT_EQ(av.size(), 2u);
  // The font's own advance of "A", in em units.
  EXPECT_NEAR(a_alone[0].x_advance, 1401.0f / 2048.0f, 1e-6f);
  // The pair A V is kerned closer than A on its own.
  EXPECT_LT(av[0].x_advance, a_alone[0].x_advance - 0.01f);
  EXPECT_EQ(av[0].cluster, 0u);
  EXPECT_EQ(av[1].cluster, 1u);
  // "é" takes two bytes, so the letter after it starts at byte 3.
  const auto accented = font.shape("h\xC3\xA9llo");
  ASSERT_EQ(accented.size(), 5u);
  EXPECT_EQ(accented[2].cluster, 3u);
  for (const ShapedGlyph& g : accented) EXPECT_EQ(g.y_advance, 0.0f);
}

TEST(FontShaping, ArabicComesOutRightToLeftJoinedWithByteClusters) {
  const Font font = load(test_fonts::kDejaVuSans);
  // Seen, lam, alef, meem: two bytes each.
  const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
  const auto glyphs = font.shape(salam);
  // Visual order, the last letter first; lam and alef become one ligature whose cluster is the
  // lam's offset.
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0].cluster, 6u);
  EXPECT_EQ(glyphs[1].cluster, 2u);
  EXPECT_EQ(glyphs[2].cluster, 0u);
  // The seen joins to the next letter, so it takes another form than on its own.
  EXPECT_NE(glyphs[2].glyph_id, glyph_of(font, "\xD8\xB3"));
}

// The big-endian 16-bit value at `at`.
int read_be16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>((b[at] << 8) | b[at + 1]);
}

// The offset of table `tag` in a font's table directory.
size_t table_offset(const std::vector<uint8_t>& b, const char* tag) {
  const size_t tables = static_cast<size_t>(read_be16(b, 4));
  for (size_t i = 0; i < tables; ++i) {
    const size_t entry = 12 + 16 * i;
    if (std::equal(tag, tag + 4, b.begin() + static_cast<ptrdiff_t>(entry))) {
      return (size_t{b[entry + 8]} << 24) | (size_t{b[entry + 9]} << 16) |
             (size_t{b[entry + 10]} << 8) | b[entry + 11];
    }
  }
  ADD_FAILURE() << "no table " << tag;
  return 0;
}

TEST(FontMetrics, LineMetricsAreTheHorizontalHeaderInEms) {
  const auto bytes = test_fonts::read_bytes(test_fonts::kDejaVuSans);
  const Font font = *Font::create(bytes);
  const size_t head = table_offset(bytes, "head");
  const size_t hhea = table_offset(bytes, "hhea");
  const float upem = static_cast<float>(read_be16(bytes, head + 18));
  const LineMetrics m = font.line_metrics();
  EXPECT_FLOAT_EQ(m.ascent, static_cast<float>(read_be16(bytes, hhea + 4)) / upem);
  EXPECT_FLOAT_EQ(m.descent, -static_cast<float>(read_be16(bytes, hhea + 6)) / upem);
  EXPECT_FLOAT_EQ(m.line_gap, static_cast<float>(read_be16(bytes, hhea + 8)) / upem);
  EXPECT_GT(m.descent, 0.0f);
  EXPECT_GT(load(test_fonts::kFreeSansCff).line_metrics().descent, 0.0f);
}

// The glyph's ink box in design units, y up, as the font library reports it.
hb_glyph_extents_t library_extents(const char* path, uint32_t glyph) {
  hb_blob_t* blob = hb_blob_create_from_file(path);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_glyph_extents_t extents{};
  EXPECT_TRUE(hb_font_get_glyph_extents(font, glyph, &extents));
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return extents;
}

TEST(FontOutlines, PathBoundsAreTheGlyphExtentsScaledWithYDownFromTheAscentLine) {
  // "O" has curves only: quadratic in the TrueType font, cubic in the CFF one, whose
  // quadratic stand-ins must stay within the tolerance.
  struct Case {
    const char* path;
    const char* letter;
    float slack;
  };
  const Case cases[] = {{test_fonts::kDejaVuSans, "H", 1e-3f},
                        {test_fonts::kDejaVuSans, "O", 1e-2f},
                        {test_fonts::kFreeSansCff, "H", 1e-3f},
                        {test_fonts::kFreeSansCff, "O", kCubicTolerance},
                        {test_fonts::kFreeSansCff, "g", kCubicTolerance}};
  const float size = 200.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.letter);
    const Font font = load(c.path);
    const uint32_t glyph = glyph_of(font, c.letter);
    const auto path = font.path(glyph, size);
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(path->bounds().has_value());
    const hb_glyph_extents_t e = library_extents(c.path, glyph);
    const float scale = size / static_cast<float>(font.units_per_em());
    const float ascent = font.line_metrics().ascent * static_cast<float>(font.units_per_em());
    const Bounds2f& b = *path->bounds();
    EXPECT_NEAR(b.min.x, static_cast<float>(e.x_bearing) * scale, c.slack);
    EXPECT_NEAR(b.max.x, static_cast<float>(e.x_bearing + e.width) * scale, c.slack);
    EXPECT_NEAR(b.min.y, (ascent - static_cast<float>(e.y_bearing)) * scale, c.slack);
    EXPECT_NEAR(b.max.y, (ascent - static_cast<float>(e.y_bearing + e.height)) * scale, c.slack);
  }
}

TEST(FontOutlines, SpacesAreEmptyAndUnknownGlyphsAndZeroSizesAreTold) {
  const Font font = load(test_fonts::kDejaVuSans);
  const auto space = font.path(glyph_of(font, " "), 40.0f);
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->polylines().size(), 0u);
  const auto missing = font.path(font.glyph_count(), 40.0f);
  ASSERT_FALSE(missing.has_value());
  ASSERT_TRUE(missing.error().is<errors::FontGlyphNotFound>());
  EXPECT_EQ(missing.error().message(),
            "Font glyph not found: " + std::to_string(font.glyph_count()));
  const auto dot = font.path(glyph_of(font, "O"), 0.0f);
  ASSERT_TRUE(dot.has_value() && dot->bounds().has_value());
  EXPECT_EQ(dot->bounds()->min, Point2f(0.0f, 0.0f));
  EXPECT_EQ(dot->bounds()->max, Point2f(0.0f, 0.0f));
}

// The cubic p0..p3 at parameter t.
Point2f cubic_at(const Point2f p[4], float t) {
  const float u = 1.0f - t;
  const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return Point2f(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
                 a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y);
}

TEST(FontOutlines, CubicSegmentsBecomeQuadraticsWithinTheTolerance) {
  // An S-shaped cubic 300 units long (scale 1, ascent 0: y only flips).
  const Point2f cubic[4] = {{0, 0}, {300, 0}, {0, -300}, {300, -300}};
  PathBuilder pen(1.0f, 0.0f);
  pen.move_to(cubic[0].x, -cubic[0].y);
  pen.curve_to(cubic[1].x, -cubic[1].y, cubic[2].x, -cubic[2].y, cubic[3].x, -cubic[3].y);
  const auto path = std::move(pen).finish();
  ASSERT_TRUE(path.has_value());
  ASSERT_EQ(path->polylines().size(), 1u);
  const Polyline& line = *path->subpath(0);
  EXPECT_GT(line.points.size(), 3u);
  for (const PathPoint& point : line.points) {
    float nearest = INFINITY;
    for (int i = 0; i <= 20000; ++i) {
      const Point2f q = cubic_at(cubic, static_cast<float>(i) / 20000.0f);
      nearest = std::min(nearest, std::hypot(q.x - point.position.x, q.y - point.position.y));
    }
    EXPECT_LT(nearest, 0.01f);
  }
  // Finely flattened, the quadratics stay within the tolerance of the cubic everywhere.
  const auto pieces = path->rasterize(100.0f);
  ASSERT_EQ(pieces.size(), 1u);
  for (const LineSegment& piece : pieces[0]) {
    for (const PathPoint& end : {piece.start, piece.end}) {
      float nearest = INFINITY;
      for (int i = 0; i <= 20000; ++i) {
        const Point2f q = cubic_at(cubic, static_cast<float>(i) / 20000.0f);
        nearest = std::min(nearest, std::hypot(q.x - end.position.x, q.y - end.position.y));
      }
      EXPECT_LT(nearest, kCubicTolerance);
    }
  }
}

}  // namespace
}  // namespace zanbrel
