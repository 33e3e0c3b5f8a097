// Geometry nodes: normalisation, integer-to-float conversion, bounds from an origin and a size,
// and transform composition, with the NaN, infinity, signed-zero and wrapping results they give.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/src/nodes/geometry_nodes.hpp"

namespace zanbrel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Bit-for-bit equality, except that any NaN matches any NaN: the computations make their NaNs
// from 0/0 or 0*inf, whose payload the hardware picks.
bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

std::string show(const std::vector<float>& values) {
  std::string out = "(";
  for (float v : values) out += std::to_string(v) + (std::signbit(v) ? "[-] " : " ");
  return out + ")";
}

void expect_floats(const std::vector<float>& actual, const std::vector<float>& expected,
                   const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(same_float(actual[i], expected[i]))
        << label << ": component " << i << " is " << show(actual) << ", expected "
        << show(expected);
  }
}

TEST(GeometryNodes, Normalize2FollowsSinglePrecisionWithoutZeroGuard) {
  struct Case {
    Vector2f in;
    Vector2f out;
  };
  const Case cases[] = {
      {{3.0f, 4.0f}, {0.6f, 0.8f}},
      {{0.0f, 0.0f}, {kNaN, kNaN}},
      {{1e-30f, 0.0f}, {kInf, kNaN}},      // squared length underflows to zero
      {{1e20f, 0.0f}, {0.0f, 0.0f}},       // squared length overflows to infinity
      {{-1e20f, 0.0f}, {-0.0f, 0.0f}},     // the zero keeps the component's sign
      {{kNaN, 1.0f}, {kNaN, kNaN}},
      {{kInf, 1.0f}, {kNaN, 0.0f}},
      {{-0.0f, -2.0f}, {-0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    const Vector2f r = geometry::normalized(c.in);
    expect_floats({r.x, r.y}, {c.out.x, c.out.y}, show({c.in.x, c.in.y}));
  }
}

TEST(GeometryNodes, Normalize3FollowsSinglePrecisionWithoutZeroGuard) {
  struct Case {
    Vector3f in;
    Vector3f out;
  };
  const Case cases[] = {
      {{1.0f, 2.0f, 2.0f}, {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}},
      {{0.0f, 0.0f, 0.0f}, {kNaN, kNaN, kNaN}},
      {{0.0f, 0.0f, kNaN}, {kNaN, kNaN, kNaN}},
      {{0.0f, 0.0f, -1e-30f}, {kNaN, kNaN, -kInf}},
      {{2e19f, 0.0f, -1.0f}, {0.0f, 0.0f, -0.0f}},  // squared length overflows
      {{kInf, 0.0f, 1.0f}, {kNaN, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Vector3f r = geometry::normalized(c.in);
    expect_floats({r.x, r.y, r.z}, {c.out.x, c.out.y, c.out.z}, show({c.in.x, c.in.y, c.in.z}));
  }
}

TEST(GeometryNodes, IntegerVectorsRoundToNearestFloatTiesToEven) {
  struct Case {
    Vector2i in;
    Vector2f out;
  };
  const Case cases[] = {
      {{16777216, -16777216}, {16777216.0f, -16777216.0f}},
      {{16777217, kIntMin}, {16777216.0f, -2147483648.0f}},
      {{16777219, kIntMax}, {16777220.0f, 2147483648.0f}},
      {{0, -1}, {0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    const Vector2f r = geometry::to_float(c.in);
    expect_floats({r.x, r.y}, {c.out.x, c.out.y}, std::to_string(c.in.x));
  }
}

TEST(GeometryNodes, FloatBoundsOrderEachAxisAndKeepNaNSizesAtTheOrigin) {
  struct Case {
    std::array<float, 4> xywh;
    std::array<float, 4> min_max;
  };
  const Case cases[] = {
      {{10, 20, -4, 5}, {6, 20, 10, 25}},
      {{10, 20, 4, -5}, {10, 15, 14, 20}},
      {{10, 20, kNaN, 5}, {10, 20, 10, 25}},
      {{10, 20, 4, kNaN}, {10, 20, 14, 20}},
      {{kNaN, 20, 4, 5}, {kNaN, 20, kNaN, 25}},
      {{10, 20, 0, 0}, {10, 20, 10, 20}},
      {{1, 0, kInf, 0}, {1, 0, kInf, 0}},
      {{-kInf, 0, kInf, 1}, {-kInf, 0, -kInf, 1}},  // -inf + inf is NaN, so the axis stays at x
  };
  for (const Case& c : cases) {
    const Bounds2f b = geometry::bounds_from_x_y_width_height(c.xywh[0], c.xywh[1], c.xywh[2],
                                                              c.xywh[3]);
    expect_floats({b.min.x, b.min.y, b.max.x, b.max.y},
                  {c.min_max[0], c.min_max[1], c.min_max[2], c.min_max[3]},
                  show({c.xywh[0], c.xywh[1], c.xywh[2], c.xywh[3]}));
  }
}

TEST(GeometryNodes, IntegerBoundsWrapTheFarCornerBeforeOrdering) {
  struct Case {
    std::array<int32_t, 4> xywh;
    Bounds2i out;
  };
  const Case cases[] = {
      {{5, 5, -10, 0}, {{-5, 5}, {5, 5}}},
      {{2147483647, 0, 1, 1}, {{kIntMin, 0}, {kIntMax, 1}}},
      {{0, kIntMin, 0, -1}, {{0, kIntMin}, {0, kIntMax}}},
      {{-3, 7, 4, 2}, {{-3, 7}, {1, 9}}},
  };
  for (const Case& c : cases) {
    const Bounds2i b =
        geometry::bounds_from_x_y_width_height(c.xywh[0], c.xywh[1], c.xywh[2], c.xywh[3]);
    EXPECT_EQ(b, c.out) << c.xywh[0] << " " << c.xywh[1] << " " << c.xywh[2] << " " << c.xywh[3];
  }
}

std::vector<float> entries(const SquareMatrix3& m) {
  return {m.entries.begin(), m.entries.end()};
}

TEST(GeometryNodes, CompositionAppliesTheInputTransformFirst) {
  const Transform2 id = Transform2::identity();
  const Transform2 translate_then_scale =
      geometry::scaled_after(geometry::translated_after(id, {3, 4}), {2, 2});
  expect_floats(entries(translate_then_scale.matrix), {2, 0, 6, 0, 2, 8, 0, 0, 1}, "matrix");
  expect_floats(entries(translate_then_scale.inverse), {0.5f, 0, -3, 0, 0.5f, -4, 0, 0, 1},
                "inverse");
  const Point2f origin = translate_then_scale.apply({0, 0});
  expect_floats({origin.x, origin.y}, {6, 8}, "origin");

  const Transform2 scale_then_translate =
      geometry::translated_after(geometry::scaled_after(id, {2, 2}), {3, 4});
  expect_floats(entries(scale_then_translate.matrix), {2, 0, 3, 0, 2, 4, 0, 0, 1}, "matrix");
  expect_floats(entries(scale_then_translate.inverse), {0.5f, 0, -1.5f, 0, 0.5f, -2, 0, 0, 1},
                "inverse");
}

TEST(GeometryNodes, RotationTurnsXTowardsY) {
  EXPECT_TRUE(geometry::rotated_after(Transform2::identity(), 0.0f).is_identity());

  const Transform2 quarter =
      geometry::rotated_after(Transform2::identity(), static_cast<float>(M_PI / 2));
  const Point2f x = quarter.apply({1, 0});
  const Point2f y = quarter.apply({0, 1});
  EXPECT_NEAR(x.x, 0.0f, 1e-6f);
  EXPECT_NEAR(x.y, 1.0f, 1e-6f);
  EXPECT_NEAR(y.x, -1.0f, 1e-6f);
  EXPECT_NEAR(y.y, 0.0f, 1e-6f);
  // The carried inverse takes the rotated point back.
  const Point2f back = quarter.inverted().apply(x);
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);

  // Composed after a translation, the translation is rotated too.
  const Transform2 moved =
      geometry::rotated_after(Transform2::translation(1, 0), static_cast<float>(M_PI / 2));
  const Point2f p = moved.apply({0, 0});
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST(GeometryNodes, ZeroScaleIsAcceptedWithAnInfiniteStoredInverse) {
  const Transform2 flat = geometry::scaled_after(Transform2::identity(), {0, 1});
  expect_floats(entries(flat.matrix), {0, 0, 0, 0, 1, 0, 0, 0, 1}, "matrix");
  expect_floats(entries(flat.inverse), {kInf, 0, 0, kNaN, 1, 0, kNaN, 0, 1}, "inverse");

  const Transform2 negative = geometry::scaled_after(Transform2::identity(), {-0.0f, 1});
  EXPECT_TRUE(same_float(negative.inverse.entries[0], -kInf));
}

}  // namespace
}  // namespace zanbrel
