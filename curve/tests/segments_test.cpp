/*
 * Checks the segments Line, QuadraticBezier and CardinalCubicSpline, each of which rasterizes into
 * points tagged with their curve parameter t. Curves are split adaptively until each piece is flat
 * within the tolerance. A tolerance that is zero, negative, NaN or tiny behaves like float
 * epsilon. Recursion stops at depth 32, and non-finite or overflowing input comes out as one
 * straight piece. A Hermite evaluator written here is the reference for spline points, and the
 * last test checks approximate lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/src/cardinal_cubic_spline.hpp"
#include "curve/src/line.hpp"
#include "curve/src/quadratic_bezier.hpp"

namespace zanbrel {
namespace {

using Points = std::vector<RasterizableCurvePoint>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SegmentsTest, LineIsItsEndPoints) {
  Line line(Point2f(0, 0), Point2f(3, 4));
  for (float tolerance : {0.0f, 100.0f, kNaN}) {
    // A line ignores the tolerance, even NaN, and yields just its two ends. Its length is the
    // hypotenuse of a 3-4-5 triangle.
    EXPECT_EQ(line.rasterize(tolerance), (Points{{Point2f(0, 0), 0.0f}, {Point2f(3, 4), 1.0f}}));
  }
  EXPECT_EQ(line.approximate_length(), 5.0f);
}

TEST(SegmentsTest, QuadraticRasterization) {
  struct Case {
    const char* label;
    QuadraticBezier curve;
    float tolerance;
    Points expected;
  };
  const Point2f o(0, 0);
  // The constructor takes the start, the end, then the control point. In the one-split case, the
  // curve at t = 0.5 is (start + 2·control + end)/4 = (1, 0.5).
  Case cases[] = {
      {"control on the chord",
       {o, Point2f(2, 0), Point2f(1, 0)},
       0.2f,
       {{o, 0.0f}, {Point2f(2, 0), 1.0f}}},
      {"all points equal",
       {Point2f(1, 1), Point2f(1, 1), Point2f(1, 1)},
       0.2f,
       {{Point2f(1, 1), 0.0f}}},
      // Zero chord: the control point's distance from the start decides, and it splits.
      {"closed loop",
       {o, o, Point2f(0, 1)},
       0.2f,
       {{o, 0.0f}, {Point2f(0, 0.5f), 0.5f}, {o, 1.0f}}},
      // Distance 1 from the chord, then about 0.224 for each half.
      {"one split",
       {o, Point2f(2, 0), Point2f(1, 1)},
       0.5f,
       {{o, 0.0f}, {Point2f(1, 0.5f), 0.5f}, {Point2f(2, 0), 1.0f}}},
      {"tolerance larger than the curve",
       {o, Point2f(2, 0), Point2f(1, 1)},
       10.0f,
       {{o, 0.0f}, {Point2f(2, 0), 1.0f}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.curve.rasterize(c.tolerance), c.expected) << c.label;
  }
}

TEST(SegmentsTest, TinyOrInvalidTolerancesActAsEpsilon) {
  QuadraticBezier quad(Point2f(0, 0), Point2f(2, 0), Point2f(1, 1));
  CardinalCubicSpline spline(Point2f(0, 1), Point2f(0, 0), 0.0f, Point2f(1, 0), 0.0f,
                             Point2f(1, 1));
  // 1.1920929e-7 is float epsilon. At that tolerance both curves need more than 100 points, and
  // each invalid or smaller tolerance must give the identical list.
  Points quad_reference = quad.rasterize(1.1920929e-7f);
  Points spline_reference = spline.rasterize(1.1920929e-7f);
  EXPECT_GT(quad_reference.size(), 100u);
  EXPECT_GT(spline_reference.size(), 100u);
  for (float tolerance : {0.0f, -5.0f, kNaN, 1e-30f}) {
    EXPECT_EQ(quad.rasterize(tolerance), quad_reference) << tolerance;
    EXPECT_EQ(spline.rasterize(tolerance), spline_reference) << tolerance;
  }
}

// The point of the Hermite form of the spline at parameter s.
Point2f spline_point(const CardinalCubicSpline& c, Vector2f m1, Vector2f m2, float s) {
  float s2 = s * s, s3 = s2 * s;
  // These are the cubic Hermite basis functions: h00 and h01 weight the end points, and h10 and
  // h11 weight the start and end tangents.
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = 3 * s2 - 2 * s3, h11 = s3 - s2;
  return Point2f(h00 * c.start.x + h10 * m1.x + h01 * c.end.x + h11 * m2.x,
                 h00 * c.start.y + h10 * m1.y + h01 * c.end.y + h11 * m2.y);
}

TEST(SegmentsTest, SplinePointsLieOnTheCurveAtTheirParameter) {
  // Neighbours above both ends: a U-shaped dip below the x axis.
  CardinalCubicSpline spline(Point2f(0, 1), Point2f(0, 0), 0.0f, Point2f(1, 0), 0.0f,
                             Point2f(1, 1));
  // With tension 0 each tangent is half the difference of the points on either side of that end:
  // ((1, 0) - (0, 1))/2 and ((1, 1) - (0, 0))/2.
  Vector2f m1(0.5f, -0.5f), m2(0.5f, 0.5f);
  Points points = spline.rasterize(0.01f);
  ASSERT_GE(points.size(), 3u);
  // The ends come out exactly, at t = 0 and t = 1.
  EXPECT_EQ(points.front(), (RasterizableCurvePoint{Point2f(0, 0), 0.0f}));
  EXPECT_EQ(points.back(), (RasterizableCurvePoint{Point2f(1, 0), 1.0f}));
  for (size_t i = 0; i < points.size(); ++i) {
    Point2f expected = spline_point(spline, m1, m2, points[i].t);
    EXPECT_NEAR(points[i].point.x, expected.x, 1e-5f) << i;
    EXPECT_NEAR(points[i].point.y, expected.y, 1e-5f) << i;
    if (i > 0) {
      // t strictly increases, so no point is repeated.
      EXPECT_GT(points[i].t, points[i - 1].t);
      // Each chord's middle stays within the tolerance of the curve.
      float tm = (points[i].t + points[i - 1].t) * 0.5f;
      Point2f on_curve = spline_point(spline, m1, m2, tm);
      Point2f chord_middle((points[i].point.x + points[i - 1].point.x) * 0.5f,
                           (points[i].point.y + points[i - 1].point.y) * 0.5f);
      EXPECT_LE((on_curve - chord_middle).length(), 0.01f) << i;
    }
  }
}

TEST(SegmentsTest, SplineEndsAndTensions) {
  const Point2f a(0, 0), b(1, 0);
  struct Case {
    const char* label;
    CardinalCubicSpline spline;
    Points expected;
  };
  Case cases[] = {
      // Reflected neighbours (-1, 0) and (2, 0): tangents (1, 0), a straight segment.
      {"no neighbours", {std::nullopt, a, 0.0f, b, 0.0f, std::nullopt}, {{a, 0.0f}, {b, 1.0f}}},
      {"tension 1 ignores the neighbours",
       {Point2f(0, 5), a, 1.0f, b, 1.0f, Point2f(1, -5)},
       {{a, 0.0f}, {b, 1.0f}}},
      {"zero length", {std::nullopt, a, 0.0f, a, 0.0f, std::nullopt}, {{a, 0.0f}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.spline.rasterize(0.01f), c.expected) << c.label;
  }
}

TEST(SegmentsTest, AdaptiveSubdivisionStopsAtDepth32) {
  const Point2f s(0, 0), c(1, 100), e(2, 0);
  Points out;
  // The arguments are start, control, end, depth, the t range and the tolerance. Only the end of
  // the range is appended, not its start. At depth 32 nothing is split, however far the control
  // point bows the curve.
  QuadraticBezier::rasterize_adaptive(s, c, e, 32, 0.0f, 1.0f, 0.01f, out);
  EXPECT_EQ(out, (Points{{e, 1.0f}}));
  out.clear();
  // One level left: one split, then each half is cut off.
  QuadraticBezier::rasterize_adaptive(s, c, e, 31, 0.0f, 1.0f, 0.01f, out);
  // The split point is the curve at t = 0.5: ((0, 0) + 2·(1, 100) + (2, 0))/4 = (1, 50).
  EXPECT_EQ(out, (Points{{Point2f(1, 50), 0.5f}, {e, 1.0f}}));

  out.clear();
  CardinalCubicSpline::rasterize_adaptive(s, Point2f(0, 100), Point2f(2, 100), e, 32, 0.25f, 0.5f,
                                          0.01f, out);
  EXPECT_EQ(out, (Points{{e, 0.5f}}));
  out.clear();
  // At depth 31 the range 0.25 to 0.5 is split at t = 0.375. The point there is (s + 3·p1 + 3·p2 +
  // e)/8 = (1, 75), the middle of the cubic with these four control points.
  CardinalCubicSpline::rasterize_adaptive(s, Point2f(0, 100), Point2f(2, 100), e, 31, 0.25f, 0.5f,
                                          0.01f, out);
  EXPECT_EQ(out, (Points{{Point2f(1, 75), 0.375f}, {e, 0.5f}}));
}

TEST(SegmentsTest, NonFiniteSegmentsAreEmittedFlat) {
  const Point2f o(0, 0), far(3e38f, -3e38f);
  struct Case {
    const char* label;
    Point2f start, middle, end;
  };
  // The last case is finite, but its flatness measure overflows.
  Case cases[] = {
      {"NaN start", Point2f(kNaN, 0), Point2f(1, 1), Point2f(2, 0)},
      {"infinite control", o, Point2f(1, kInf), Point2f(2, 0)},
      {"infinite end", o, Point2f(1, 1), Point2f(-kInf, kInf)},
      {"overflowing", Point2f(-3e38f, 3e38f), Point2f(3e38f, 3e38f), far},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The spline reuses the middle point as both neighbours. Each case must come out as just its
    // two ends, at t 0 and 1.
    Points quad = QuadraticBezier(c.start, c.end, c.middle).rasterize(0.2f);
    Points spline =
        CardinalCubicSpline(c.middle, c.start, 0.0f, c.end, 0.0f, c.middle).rasterize(0.2f);
    for (const Points& points : {quad, spline}) {
      ASSERT_EQ(points.size(), 2u);
      EXPECT_EQ(points[0].t, 0.0f);
      EXPECT_EQ(points[1].t, 1.0f);
    }
  }
}

TEST(SegmentsTest, ApproximateLengths) {
  struct Case {
    const char* label;
    float length;
    float expected;
    float tolerance;
  };
  const Point2f o(0, 0);
  // The arched quadratic is the parabola (2t, 2t(1 - t)), with an arc length of about 2.2955871.
  // With tension 1 the spline from (0, 0) to (0, 3) stays on the segment, so its length is 3.
  // All-equal points give exactly 0.
  Case cases[] = {
      {"straight quadratic", QuadraticBezier(o, Point2f(2, 0), Point2f(1, 0)).approximate_length(),
       2.0f, 1e-5f},
      // The parabola (2t, 2t(1 - t)).
      {"arched quadratic", QuadraticBezier(o, Point2f(2, 0), Point2f(1, 1)).approximate_length(),
       2.2955871f, 1e-4f},
      {"straight spline",
       CardinalCubicSpline(std::nullopt, o, 0.0f, Point2f(1, 0), 0.0f, std::nullopt)
           .approximate_length(),
       1.0f, 1e-5f},
      {"eased spline",
       CardinalCubicSpline(std::nullopt, o, 1.0f, Point2f(0, 3), 1.0f, std::nullopt)
           .approximate_length(),
       3.0f, 1e-5f},
      {"degenerate quadratic", QuadraticBezier(o, o, o).approximate_length(), 0.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.length, c.expected, c.tolerance) << c.label;
}

}  // namespace
}  // namespace zanbrel
