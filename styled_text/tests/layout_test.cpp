// Laying styled text out with the Debian fonts: hashes, line breaking in each layout, placement
// on shared baselines, and the glyph outlines shared through the cache in first-occurrence order.
#include "styled_text/src/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/cpu/debian_fonts.hpp"

namespace zanbrel {
namespace {

using namespace styled_string_layout;

Font load(const char* path) { return *Font::create(test_fonts::read_bytes(path)); }

class StyledTextLayout : public testing::Test {
 protected:
  // Monospaced, 2048 units per em: at size 2048 every advance is a whole number of units.
  const Font mono_ = load("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  const float size_ = 2048.0f;
  const float advance_ = mono_.shape("a").at(0).x_advance * size_;
  const RenderStyle style_{std::nullopt, std::nullopt};

  std::vector<StyledCharacter> characters(const std::string& text, float size = 0.0f) const {
    std::vector<StyledCharacter> out;
    for (char c : text) out.emplace_back(std::string(1, c), mono_, size > 0 ? size : size_, style_);
    return out;
  }

  // Each line's text.
  static std::vector<std::string> line_texts(const StyledString& text) {
    std::vector<std::string> out;
    for (const StyledTextLine& line : break_into_lines(text)) {
      out.emplace_back();
      for (const GlyphToDraw& g : line.glyphs) {
        out.back() += text.characters()[g.character_index].character();
      }
    }
    return out;
  }
};

TEST_F(StyledTextLayout, LinesBreakPerLayout) {
  using Lines = std::vector<std::string>;
  const float a = advance_;
  ASSERT_EQ(a, 1233.0f);
  struct Case {
    const char* name;
    std::string text;
    StyledStringLayout layout;
    Lines lines;
  };
  const Case cases[] = {
      {"free breaks only at newlines", "ab cd\nef", Free{}, {"ab cd", "ef"}},
      {"free: a trailing newline adds no line", "ab\n", Free{}, {"ab"}},
      {"free: a blank line between two", "a\n\nb", Free{}, {"a", "", "b"}},
      {"a word and its space fit, the next word wraps",
       "abc def",
       MaxWidth{{}, 5 * a},
       {"abc ", "def"}},
      {"without whitespace, between characters; the exact width stays",
       "abcdefg",
       MaxWidth{{}, 3 * a},
       {"abc", "def", "g"}},
      {"spaces past the width never wrap", "ab     c", MaxWidth{{}, 2 * a}, {"ab     ", "c"}},
      {"a character wider than the width still gets a line",
       "abc",
       MaxWidth{{}, 0.5f * a},
       {"a", "b", "c"}},
      {"a width that is not a number never wraps", "abc def", MaxWidth{{}, NAN}, {"abc def"}},
      {"fixed wraps at the bounds' width",
       "abc def",
       Fixed{{{10, 10}, {10 + 5 * a, 11}}},
       {"abc ", "def"}},
      {"fixed keeps fitting text on one line, however low the bounds",
       "abc def",
       Fixed{{{0, 0}, {7 * a, 1}}},
       {"abc def"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StyledCharacter> chars;
    for (char ch : c.text) chars.emplace_back(std::string(1, ch), mono_, size_, style_);
    EXPECT_EQ(line_texts(StyledString(chars, c.layout)), c.lines);
  }
}

TEST_F(StyledTextLayout, ACarriedWordTooWideWithTheOverflowGetsItsOwnLine) {
  // "x ab" fills four advances; "C" at three times the size cannot join "ab" on a new line.
  std::vector<StyledCharacter> chars = characters("x ab");
  chars.emplace_back("C", mono_, 3 * size_, style_);
  EXPECT_EQ(line_texts(StyledString(chars, MaxWidth{{}, 4 * advance_})),
            (std::vector<std::string>{"x ", "ab", "C"}));
  // At twice the size it fits beside the carried word.
  chars.back() = StyledCharacter("C", mono_, 2 * size_, style_);
  EXPECT_EQ(line_texts(StyledString(chars, MaxWidth{{}, 4 * advance_})),
            (std::vector<std::string>{"x ", "abC"}));
}

TEST_F(StyledTextLayout, NewlinesSetTheHeightOfTheLinesTheyClose) {
  std::vector<StyledCharacter> chars = characters("a\n\nb", 10.0f);
  chars[2] = StyledCharacter("\r\n", mono_, 30.0f, style_);
  const auto lines = break_into_lines(StyledString(chars, Free{}));
  ASSERT_EQ(lines.size(), 3u);
  const LineMetrics m = mono_.line_metrics();
  EXPECT_FLOAT_EQ(lines[0].ascent, m.ascent * 10.0f);
  EXPECT_TRUE(lines[1].glyphs.empty());
  EXPECT_FLOAT_EQ(lines[1].ascent, m.ascent * 30.0f);
  EXPECT_FLOAT_EQ(lines[1].descent, m.descent * 30.0f);
  // No newline glyph is drawn.
  for (const auto& line : lines) {
    for (const auto& g : line.glyphs) EXPECT_NE(chars[g.character_index].character(), "\n");
  }
}

TEST_F(StyledTextLayout, GlyphsSitOnSharedBaselinesLineByLine) {
  const Cache cache = Cache::create();
  const LineMetrics m = mono_.line_metrics();
  // Sizes 20 and 40 on the first line, 10 on the second.
  std::vector<StyledCharacter> chars = {
      StyledCharacter("a", mono_, 20.0f, style_), StyledCharacter("b", mono_, 40.0f, style_),
      StyledCharacter("\n", mono_, 20.0f, style_), StyledCharacter("c", mono_, 10.0f, style_)};
  const StyledString text(chars, Free{{5.0f, 7.0f}});
  const auto placed = place_glyphs(text, break_into_lines(text), cache);
  ASSERT_TRUE(placed.has_value());
  ASSERT_EQ(placed->size(), 3u);
  const auto at = [&](size_t entry) {
    const Transform2& t = (*placed)[entry].transforms.at(0);
    return Point2f(t.matrix(0, 2), t.matrix(1, 2));
  };
  // Each outline has its origin on its own ascent line; the line's baseline is 7 + 40 × ascent.
  const float baseline = 7.0f + 40.0f * m.ascent;
  EXPECT_FLOAT_EQ(at(0).y, baseline - 20.0f * m.ascent);
  EXPECT_FLOAT_EQ(at(1).y, baseline - 40.0f * m.ascent);
  EXPECT_FLOAT_EQ(at(0).x, 5.0f);
  EXPECT_FLOAT_EQ(at(1).x, 5.0f + 20.0f * mono_.shape("a")[0].x_advance);
  // The second line starts at the first line's height below, back at x0.
  const float second = 7.0f + 40.0f * (m.ascent + m.descent + m.line_gap) + 10.0f * m.ascent;
  EXPECT_FLOAT_EQ(at(2).y, second - 10.0f * m.ascent);
  EXPECT_FLOAT_EQ(at(2).x, 5.0f);
  // The stored inverse undoes the translation.
  const Transform2& t = (*placed)[2].transforms[0];
  EXPECT_EQ(t, Transform2::translation(at(2).x, at(2).y));
}

TEST_F(StyledTextLayout, OutlinesAreSharedByStyleAndFontAndKeptInFirstOccurrenceOrder) {
  const Cache cache = Cache::create();
  const RenderStyle equal_style{std::nullopt, std::nullopt};
  const Font same_file = load("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  // b, a, b again in an equal but separate style, a from a second load of the same file.
  const std::vector<StyledCharacter> chars = {StyledCharacter("b", mono_, 12.0f, style_),
                                              StyledCharacter("a", mono_, 12.0f, style_),
                                              StyledCharacter("b", mono_, 12.0f, equal_style),
                                              StyledCharacter("a", same_file, 12.0f, style_)};
  const StyledString text(chars, Free{});
  const auto lines = break_into_lines(text);
  const auto first = place_glyphs(text, lines, cache);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0].transforms.size(), 2u);  // both b
  EXPECT_EQ((*first)[1].transforms.size(), 1u);  // a of the first load
  EXPECT_EQ((*first)[2].transforms.size(), 1u);  // a of the second load
  EXPECT_NE((*first)[1].path->id(), (*first)[2].path->id());
  const uint32_t b = mono_.shape("b")[0].glyph_id;
  EXPECT_EQ((*first)[0].path->bounds(), mono_.path(b, 12.0f)->bounds());
  // A second layout fetches the same outlines from the cache, in the same order.
  const auto again = place_glyphs(text, lines, cache);
  ASSERT_TRUE(again.has_value());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*again)[i].path->id(), (*first)[i].path->id());
  const auto cached = cache.get<Path>(glyph_cache_key(b, mono_, 12.0f));
  ASSERT_TRUE(cached.has_value() && *cached);
  EXPECT_EQ((*cached)->id(), (*first)[0].path->id());
}

TEST_F(StyledTextLayout, AnEmptyStringHasNoLinesAndShapesByRunsOfOneFont) {
  EXPECT_TRUE(break_into_lines(StyledString({}, Free{})).empty());
  // A kerned pair in one font, then the same letters split over two loads of it: the split
  // pair is shaped in two runs and keeps its unkerned advance.
  const Font sans = load(test_fonts::kDejaVuSans);
  const Font sans_again = load(test_fonts::kDejaVuSans);
  const auto first_advance = [&](const Font& second) {
    const StyledString text(
        {StyledCharacter("A", sans, 1.0f, style_), StyledCharacter("V", second, 1.0f, style_)},
        Free{});
    return break_into_lines(text).at(0).glyphs.at(0).glyph.x_advance;
  };
  EXPECT_LT(first_advance(sans), first_advance(sans_again));
}

TEST_F(StyledTextLayout, ACombiningMarkMergedIntoItsBaseDrawsWithTheBase) {
  // "e" + combining acute as two styled characters of one run: every glyph belongs to the
  // characters whose text starts at or before its cluster.
  const Font sans = load(test_fonts::kDejaVuSans);
  const StyledString text(
      {StyledCharacter("e", sans, 10.0f, style_), StyledCharacter("\xCC\x81", sans, 10.0f, style_),
       StyledCharacter("x", sans, 10.0f, style_)},
      Free{});
  const auto lines = break_into_lines(text);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_FALSE(lines[0].glyphs.empty());
  EXPECT_EQ(lines[0].glyphs.front().character_index, 0u);
  EXPECT_EQ(lines[0].glyphs.back().character_index, 2u);
}

TEST_F(StyledTextLayout, HashesFollowEveryFieldAndTheFontsIdentity) {
  const auto hash = [](const auto& value) {
    Hasher h;
    value.hash(h);
    return h.digest128();
  };
  const Font other_load = load("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  const StyledCharacter base("a", mono_, 12.0f, style_);
  EXPECT_EQ(hash(base),
            hash(StyledCharacter("a", mono_, 12.0f, RenderStyle(std::nullopt, std::nullopt))));
  const std::vector<StyledCharacter> others = {
      StyledCharacter("b", mono_, 12.0f, style_), StyledCharacter("a", other_load, 12.0f, style_),
      StyledCharacter("a", mono_, 13.0f, style_),
      StyledCharacter("a", mono_, 12.0f, style_.with_mode(RenderStyleMode::Eraser))};
  for (const StyledCharacter& c : others) EXPECT_NE(hash(c), hash(base));

  // The string's stream, written out: count, character, variant index, floats, spacing.
  const StyledString text({base}, MaxWidth{{1.0f, 2.0f}, 3.0f});
  Hasher expected;
  expected.write_u64(1);
  expected.write_str("a");
  expected.write_u128(mono_.unique_id()._internal);
  expected.write_f32(12.0f);
  style_.hash(expected);
  expected.write_u64(1);
  for (float f : {1.0f, 2.0f, 3.0f, 1.0f}) expected.write_f32(f);
  EXPECT_EQ(hash(text), expected.digest128());
  // Same floats, other variant; same layout, other spacing.
  EXPECT_NE(hash(StyledString({base}, Fixed{{{1.0f, 2.0f}, {3.0f, 1.0f}}})), hash(text));
  EXPECT_NE(hash(StyledString({base}, MaxWidth{{1.0f, 2.0f}, 3.0f}, 2.0f)), hash(text));
  EXPECT_NE(hash(StyledString({base}, Free{{1.0f, 2.0f}})),
            hash(StyledString({}, Free{{1.0f, 2.0f}})));
}

}  // namespace
}  // namespace zanbrel
