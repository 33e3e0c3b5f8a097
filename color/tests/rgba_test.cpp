// Hexadecimal colour text.
#include "color/src/rgba.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zanbrel {
namespace {

// One parse case: the input text and the colour from_hex must return, or nullopt when the text
// must be rejected.
struct HexCase {
  std::string text;
  std::optional<RGBA> expected;
};

class FromHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(FromHex, ParsesOrRejects) {
  const HexCase& c = GetParam();
  const auto parsed = RGBA::from_hex(c.text);
  // ASSERT ends the test on a mismatch, so the dereferences below never read an empty optional;
  // the streamed text identifies the case, since the suite is instantiated without a name
  // generator.
  ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << "text: \"" << c.text << "\"";
  if (parsed) {
    // Bit-exact: each channel is byte / 255 in single precision.
    EXPECT_EQ(parsed->r, c.expected->r);
    EXPECT_EQ(parsed->g, c.expected->g);
    EXPECT_EQ(parsed->b, c.expected->b);
    EXPECT_EQ(parsed->a, c.expected->a);
  }
}

// Accepted forms have 3, 4, 6 or 8 digits, at most one leading '#', digits of either case, and
// white space around them. A short form repeats each digit, so "#f80" gives green 0x88 / 255 =
// 0.53333336, and a fourth or eighth digit pair is alpha. Other lengths, inner spaces, a doubled
// or trailing '#', a "0x" prefix and an embedded NUL are rejected.
INSTANTIATE_TEST_SUITE_P(
    Texts, FromHex,
    ::testing::Values(
        HexCase{"#f80", RGBA{1.0f, 0.53333336f, 0.0f, 1.0f}},
        HexCase{"  00ff0080  ", RGBA{0.0f, 1.0f, 0.0f, 0.5019608f}},
        HexCase{"#ff00", RGBA{1.0f, 1.0f, 0.0f, 0.0f}},
        HexCase{"#FFF", RGBA{1.0f, 1.0f, 1.0f, 1.0f}},
        HexCase{"#fff", RGBA{1.0f, 1.0f, 1.0f, 1.0f}},
        HexCase{" #fff\n", RGBA{1.0f, 1.0f, 1.0f, 1.0f}},
        HexCase{"#0000", RGBA{0.0f, 0.0f, 0.0f, 0.0f}},
        HexCase{"#1A2b3C", RGBA{26.0f / 255.0f, 43.0f / 255.0f, 60.0f / 255.0f, 1.0f}},
        // Unicode white space (no-break space, ideographic space) is trimmed too.
        HexCase{"\u00a0#abc\u3000", RGBA{170.0f / 255.0f, 187.0f / 255.0f, 204.0f / 255.0f, 1.0f}},
        HexCase{"", std::nullopt}, HexCase{"#", std::nullopt}, HexCase{"   ", std::nullopt},
        HexCase{"##fff", std::nullopt}, HexCase{"#ggg", std::nullopt},
        HexCase{"#12345", std::nullopt}, HexCase{"#ff000", std::nullopt},
        HexCase{"#f", std::nullopt}, HexCase{"#ff", std::nullopt},
        HexCase{"#1234567", std::nullopt}, HexCase{"#123456789", std::nullopt},
        HexCase{"#ff 00 00", std::nullopt}, HexCase{"fff#", std::nullopt},
        HexCase{"0x123", std::nullopt},
        // Digits from other scripts are not hexadecimal digits.
        HexCase{"#\uff11\uff12\uff13", std::nullopt},
        HexCase{std::string("#ff\0", 4), std::nullopt}));

}  // namespace
}  // namespace zanbrel
