// Measure nodes: point distances in single precision (with wrapping integer differences) and
// tone-curve values, unclamped, with path segments refused.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "graph/src/nodes/measure_nodes.hpp"

namespace zanbrel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

TEST(MeasureNodes, FloatDistanceIsSinglePrecisionWithoutRescaling) {
  struct Case {
    Point2f lhs, rhs;
    float expected;
  };
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5.0f},
      {{-1.5f, 2}, {-1.5f, 2}, 0.0f},
      {{kNaN, 0}, {1, 1}, kNaN},
      {{1e20f, 0}, {0, 0}, kInf},     // the square overflows
      {{1e-30f, 0}, {0, 0}, 0.0f},    // the square underflows
      {{kInf, 0}, {kInf, 0}, kNaN},   // inf - inf
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_float(measure::distance(c.lhs, c.rhs), c.expected))
        << c.lhs.x << "," << c.lhs.y << " to " << c.rhs.x << "," << c.rhs.y << " gave "
        << measure::distance(c.lhs, c.rhs);
  }
}

TEST(MeasureNodes, IntegerDistanceWrapsTheDifferenceThenRoundsIt) {
  struct Case {
    Point2i lhs, rhs;
    float expected;
  };
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5.0f},
      {{kIntMax, 0}, {-1, 0}, 2147483648.0f},  // 2^31 wraps to -2^31
      {{kIntMin, 0}, {1, 0}, 2147483648.0f},   // -2^31 - 1 wraps to 2^31 - 1, rounded up
      {{16777217, 0}, {0, 0}, 16777216.0f},    // rounded to a float before squaring
      {{7, -7}, {7, -7}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_float(measure::distance(c.lhs, c.rhs), c.expected))
        << c.lhs.x << "," << c.lhs.y << " to " << c.rhs.x << "," << c.rhs.y << " gave "
        << measure::distance(c.lhs, c.rhs);
  }
}

TEST(MeasureNodes, MonotoneCurvesEvaluateUnclamped) {
  struct Case {
    CurveType curve;
    float input;
    float expected;
  };
  const Case cases[] = {
      {CurveType::identity(), 2.5f, 2.5f},
      {CurveType::identity(), -0.0f, -0.0f},
      {CurveType::identity(), kNaN, kNaN},
      {CurveType(Gamma(2.0f)), 3.0f, 9.0f},
      {CurveType(Gamma(0.5f)), -4.0f, kNaN},  // negative base, non-integer power
  };
  for (const Case& c : cases) {
    auto value = measure::curve_value(c.curve, c.input);
    ASSERT_TRUE(value.has_value()) << value.error().message();
    EXPECT_TRUE(same_float(*value, c.expected)) << c.input << " gave " << *value;
  }
}

TEST(MeasureNodes, PathSegmentsAreNotToneCurves) {
  const CurveType segments[] = {CurveType(Line({0, 0}, {1, 1})), CurveType(QuadraticBezier()),
                                CurveType(CardinalCubicSpline())};
  for (const CurveType& curve : segments) {
    auto value = measure::curve_value(curve, 0.5f);
    ASSERT_FALSE(value.has_value());
    EXPECT_TRUE(value.error().is<errors::CurveNotMonotonic>());
    EXPECT_EQ(value.error().message(), "Curve is not monotonic");
  }
}

}  // namespace
}  // namespace zanbrel
