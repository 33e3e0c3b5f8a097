// Bounds: construction, ordering, growth, overlap, transforms and the NaN rules.
#include "linalg/src/bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/src/transform.hpp"

namespace zanbrel {
namespace {

// A quiet NaN, used where a case expects NaN to either survive or be ignored.
const float kNaN = std::nanf("");

// Both helpers take the min corner first, then the max corner.
Bounds2f bf(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }
Bounds2i bi(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return {{x0, y0}, {x1, y1}}; }

// Equality that treats NaN as equal to NaN, for the cases that expect NaN to survive.
void expect_same(const Bounds2f& actual, const Bounds2f& expected) {
  const float a[] = {actual.min.x, actual.min.y, actual.max.x, actual.max.y};
  const float e[] = {expected.min.x, expected.min.y, expected.max.x, expected.max.y};
  for (int i = 0; i < 4; ++i) {
    // NaN never compares equal, so expected NaN coordinates are checked with isnan rather than
    // EXPECT_EQ.
    if (std::isnan(e[i])) {
      EXPECT_TRUE(std::isnan(a[i])) << "coordinate " << i;
    } else {
      EXPECT_EQ(a[i], e[i]) << "coordinate " << i;
    }
  }
}

// A negative size is not reordered: 10 + (-5) puts max.x at 5, below min.x. INT32_MAX + 1 wraps,
// and width and height are plain signed differences.
TEST(BoundsTest, NewFromPointWithSizeNeverReordersAndWraps) {
  EXPECT_EQ(Bounds2i::new_from_point_with_size({10, 20}, {-5, 3}), bi(10, 20, 5, 23));
  const Bounds2i wrapped = Bounds2i::new_from_point_with_size({INT32_MAX, 0}, {1, 0});
  EXPECT_EQ(wrapped.max.x, INT32_MIN);
  EXPECT_EQ(bi(0, 0, 4, -3).width(), 4);
  EXPECT_EQ(bi(0, 0, 4, -3).height(), -3);
}

// For "NaN width keeps x", x + NaN is NaN, so both x ends fall back to 3. In the last case, -inf +
// inf is NaN, so both x ends stay at -inf.
TEST(BoundsTest, WrappedFromRectangleOrdersEachAxis) {
  struct Case {
    const char* name;
    float x, y, w, h;
    Bounds2f expected;
  };
  const Case cases[] = {
      {"negative width", 10, 10, -4, 2, bf(6, 10, 10, 12)},
      {"zero size", 1, 2, 0, 0, bf(1, 2, 1, 2)},
      {"NaN width keeps x", 3, 4, kNaN, 1, bf(3, 4, 3, 5)},
      {"NaN x", kNaN, 0, 1, 1, bf(kNaN, 0, kNaN, 1)},
      {"infinite width", 1, 0, INFINITY, 1, bf(1, 0, INFINITY, 1)},
      {"inf minus inf is NaN", -INFINITY, 0, INFINITY, 1, bf(-INFINITY, 0, -INFINITY, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(Bounds2fWrapped(c.x, c.y, c.w, c.h).bounds, c.expected);
  }
}

// For "unordered self", (5,5)-(0,0) grows by corners at 1 and 2: 5 > 1 lowers min to 1 and 2 > 0
// raises max to 2, giving (1,1)-(2,2).
TEST(BoundsTest, ExpandingFloatBoundsCoversEveryCornerOfOther) {
  struct Case {
    const char* name;
    Bounds2f self, other, expected;
  };
  const Case cases[] = {
      {"disjoint", bf(0, 0, 1, 1), bf(5, 5, 6, 6), bf(0, 0, 6, 6)},
      {"unordered other", bf(0, 0, 1, 1), bf(3, 3, 2, 2), bf(0, 0, 3, 3)},
      {"NaN corner changes nothing", bf(0, 0, 1, 1), bf(kNaN, -1, kNaN, 2), bf(0, -1, 1, 2)},
      {"NaN in self stays", bf(kNaN, 0, 1, 1), bf(-5, 0, 0, 0), bf(kNaN, 0, 1, 1)},
      // self is never reordered: an unordered self only grows where other exceeds it.
      {"unordered self", bf(5, 5, 0, 0), bf(1, 1, 2, 2), bf(1, 1, 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.self.expanding_with_bounds(c.other), c.expected);
  }
}

// Intersection is checked in both argument orders, since the larger min and smaller max do not
// depend on order.
TEST(BoundsTest, IntegerExpandAndIntersect) {
  EXPECT_EQ(bi(0, 0, 1, 1).expanding_with_bounds(bi(5, 5, 6, 6)), bi(0, 0, 6, 6));
  // Integer growth does not mix corners: an unordered other contributes min to min only.
  EXPECT_EQ(bi(0, 0, 1, 1).expanding_with_bounds(bi(3, 3, -2, -2)), bi(0, 0, 1, 1));

  struct Case {
    const char* name;
    Bounds2i a, b;
    std::optional<Bounds2i> expected;
  };
  const Case cases[] = {
      {"touching", bi(0, 0, 10, 10), bi(10, 0, 20, 10), std::nullopt},
      {"overlap", bi(0, 0, 10, 10), bi(5, 5, 20, 20), bi(5, 5, 10, 10)},
      {"disjoint", bi(0, 0, 1, 1), bi(5, 5, 6, 6), std::nullopt},
      {"contained", bi(0, 0, 10, 10), bi(2, 3, 4, 5), bi(2, 3, 4, 5)},
      {"zero height", bi(0, 0, 10, 0), bi(0, 0, 10, 10), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.intersect(c.b), c.expected);
    EXPECT_EQ(c.b.intersect(c.a), c.expected);
  }
}

TEST(BoundsTest, IntegerToFloatOrdersEachAxis) {
  // Between 2^24 and 2^25, f32 values are spaced by 2. Both inputs lie halfway between two of them
  // and round to the one with an even significand: 16777216 and 16777220.
  EXPECT_EQ(Bounds2f::from(bi(5, 5, 1, 9)), bf(1, 5, 5, 9));
  // Above 2^24 the conversion rounds to nearest, ties to even.
  EXPECT_EQ(Bounds2f::from(bi(16777217, 0, 16777219, 0)), bf(16777216, 0, 16777220, 0));
}

TEST(BoundsTest, ApplyingTransformThenAxisAligned) {
  struct Case {
    const char* name;
    Bounds2f b;
    Transform2 t;
    Bounds2f expected;
  };
  // Setting entry (2,2) to 2 gives every corner w = 2, so apply divides by 2.
  Transform2 halving;
  halving.matrix(2, 2) = 2;
  // The stored inverse is never used, even when it is garbage.
  Transform2 bad_inverse = Transform2::translation(5, -1);
  bad_inverse.inverse(0, 0) = kNaN;
  // inf * 0 makes the x of every corner with x = 0 NaN.
  Transform2 infinite = Transform2::scale(INFINITY, 1);
  const Case cases[] = {
      {"translation", bf(0, 0, 2, 1), Transform2::translation(5, -1), bf(5, -1, 7, 0)},
      {"mirror is reordered", bf(0, 0, 2, 1), Transform2::scale(-1, 1), bf(-2, 0, 0, 1)},
      {"w of 2 halves", bf(0, 0, 2, 2), halving, bf(0, 0, 1, 1)},
      {"inverse ignored", bf(0, 0, 2, 1), bad_inverse, bf(5, -1, 7, 0)},
      {"NaN first corner is kept", bf(0, 0, 1, 1), infinite, bf(kNaN, 0, kNaN, 1)},
      {"NaN later corners never replace", bf(1, 0, 0, 1), infinite, bf(INFINITY, 0, INFINITY, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.b.applying_transform_and_then_axis_aligned(c.t), c.expected);
  }

  // A quarter turn: cos(pi/2) in f32 is a tiny negative number, so compare with a tolerance.
  const Bounds2f r = bf(0, 0, 2, 1)
                         .applying_transform_and_then_axis_aligned(
                             Transform2::rotation(static_cast<float>(M_PI / 2)));
  // The corners map to about (0,0), (0,2), (-1,0) and (-1,2), so x spans -1..0 and y spans 0..2.
  EXPECT_NEAR(r.min.x, -1, 1e-6f);
  EXPECT_NEAR(r.min.y, 0, 1e-6f);
  EXPECT_NEAR(r.max.x, 0, 1e-6f);
  EXPECT_NEAR(r.max.y, 2, 1e-6f);
}

// The f32 bounds feed only their four components, while the i32 bounds feed a length before each
// point's two components, as hash_length does. Each digest is compared with one over the expected
// bytes.
TEST(BoundsTest, HashBytes) {
  Hasher hf;
  bf(1, 2, -0.0f, 4).hash(hf);
  const std::vector<uint8_t> f_bytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,
                                        0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x40};
  EXPECT_EQ(hf.digest64(), xxh3_64(f_bytes));

  Hasher hi;
  bi(1, 2, 3, -1).hash(hi);
  const std::vector<uint8_t> i_bytes = {
      2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2,    0,    0,    0,
      2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
  };
  EXPECT_EQ(hi.digest64(), xxh3_64(i_bytes));
}

}  // namespace
}  // namespace zanbrel
