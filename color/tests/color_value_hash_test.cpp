// The exact bytes each colour value type feeds into a cache key.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "color/src/lms.hpp"
#include "color/src/oklab.hpp"
#include "color/src/rgba.hpp"
#include "color/src/xyz.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

TEST(ColorValueHash, RgbaOneZeroZeroOne) {
  // 1.0f has the bit pattern 0x3F800000, which is fed low byte first as 00 00 80 3F. Each 0.0f
  // gives four zero bytes, so the whole stream is 16 bytes with no type tag or length.
  const testing::HashBytes expected{
      {0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}};
  EXPECT_EQ(testing::hash_of(RGBA{1.0f, 0.0f, 0.0f, 1.0f}), expected.digest128());
}

// Distinct component values show both the order and that nothing else is fed.
TEST(ColorValueHash, ComponentsInOrderWithoutTags) {
  const float c1 = 0.25f;
  const float c2 = -0.0f;
  const float c3 = 3.5f;
  // NaN and -0.0f both compare oddly as floats. The check compares digests, so only their bit
  // patterns matter here.
  const float c4 = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    u128 digest;
    std::vector<float> components;
  };
  const Case cases[] = {
      {"RGBA", testing::hash_of(RGBA{c1, c2, c3, c4}), {c1, c2, c3, c4}},
      {"RGB", testing::hash_of(RGB{c1, c2, c3}), {c1, c2, c3}},
      {"OkLabA", testing::hash_of(OkLabA{c1, c2, c3, c4}), {c1, c2, c3, c4}},
      {"OkLabColor", testing::hash_of(OkLabColor{c1, c2, c3}), {c1, c2, c3}},
      {"XYZ", testing::hash_of(XYZ{c1, c2, c3}), {c1, c2, c3}},
      {"XYZA", testing::hash_of(XYZA{c1, c2, c3, c4}), {c1, c2, c3, c4}},
      {"LMS", testing::hash_of(LMS{c1, c2, c3}), {c1, c2, c3}},
      {"LMSA", testing::hash_of(LMSA{c1, c2, c3, c4}), {c1, c2, c3, c4}},
  };
  // The three-component types share c1 to c3 with the four-component ones, so leaving out the
  // fourth value or feeding it anyway shows up as a mismatch.
  for (const Case& c : cases) {
    testing::HashBytes expected;
    // The expected stream is only the components' bit patterns in order, so any extra tag, count
    // or reordering in a type's hash changes the digest.
    for (float v : c.components) expected.f32(v);
    EXPECT_EQ(c.digest, expected.digest128()) << c.name;
  }
}

TEST(ColorValueHash, SignOfZeroMatters) {
  // -0.0f == 0.0f holds as floats, but the sign bit makes the byte streams differ, so the two keys
  // must differ too.
  EXPECT_NE(testing::hash_of(XYZ{0.0f, 1.0f, 0.0f}), testing::hash_of(XYZ{-0.0f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace zanbrel
