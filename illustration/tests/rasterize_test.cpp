/*
 * Tests how a path's polylines are cut into straight pieces at a drawing scale. Each piece carries
 * start and end points, a direction, a normal, an optional segment index and flags for the
 * polyline's first and last piece. Helpers build plain and timed points, evaluate the quadratic
 * Bézier the arch test draws, and measure a point's distance from a chord, so curve pieces can be
 * checked against the curve itself. The cases cover a lone point, straight lines, curves at two
 * scales, stylus data interpolation, cap flags, rasterize_from, and Path::rasterize returning one
 * list per polyline.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "illustration/src/path/path.hpp"

namespace zanbrel {
namespace {

PathPoint at(float x, float y) { return PathPoint::at(Point2f(x, y)); }

// A point with the given time, so that the pieces' end times read back the curve parameter.
PathPoint timed(float x, float y, float time) {
  PathPoint p = at(x, y);
  p.time = time;
  return p;
}

// Evaluates the quadratic Bézier at parameter t; with the arch's points (0,0), (30,60), (60,0) and
// t = 0.5 it gives (30,30), the top of the arch.
Point2f bezier(Point2f p0, Point2f c, Point2f p1, float t) {
  const float u = 1 - t;
  return Point2f(u * u * p0.x + 2 * u * t * c.x + t * t * p1.x,
                 u * u * p0.y + 2 * u * t * c.y + t * t * p1.y);
}

// Perpendicular distance from p to the line through a and b: the cross product divided by the
// chord length. For p = (30,30), a = (0,0), b = (60,0) that is 1800 / 60 = 30. A chord of zero
// length falls back to the distance from a.
float distance_to_chord(Point2f p, Point2f a, Point2f b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0) return std::hypot(p.x - a.x, p.y - a.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

TEST(RasterizeTest, ALonePointIsOnePieceWithBothCaps) {
  const Path dot = Path().move_to(at(2, 3));
  const auto pieces = dot.polylines()[0].rasterize(1.0f);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].segment_index, 0u);
  EXPECT_EQ(pieces[0].direction, Vector2f(1, 0));
  // Zero equals negative zero under EXPECT_EQ, so the next line checks the sign bit separately.
  EXPECT_EQ(pieces[0].normal, Vector2f(-0.0f, 1));
  EXPECT_TRUE(std::signbit(pieces[0].normal.x));
  EXPECT_EQ(pieces[0].start, pieces[0].end);
  EXPECT_TRUE(pieces[0].is_first && pieces[0].is_last);
  // The lone point has only segment 0, so starting from segment 1 yields nothing.
  EXPECT_TRUE(dot.polylines()[0].rasterize_from(1, 1.0f).empty());
}

TEST(RasterizeTest, ALineIsOnePieceAtAnyScale) {
  const Path line = Path().move_to(at(0, 0)).line_to(at(10, 0)).value();
  for (float scale : {1.0f, 1000.0f}) {
    const auto pieces = line.polylines()[0].rasterize(scale);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].direction, Vector2f(1, 0));
    EXPECT_EQ(pieces[0].normal, Vector2f(-0.0f, 1));
    EXPECT_TRUE(pieces[0].is_first && pieces[0].is_last);
  }
}

TEST(RasterizeTest, CurvesAreCutWithinTheToleranceOfTheDrawnScale) {
  const Point2f p0(0, 0), c(30, 60), p1(60, 0);
  const Path arch =
      Path().move_to(timed(p0.x, p0.y, 0)).quadratic_bezier_to(c, timed(p1.x, p1.y, 1)).value();
  size_t coarse = 0;
  for (float scale : {1.0f, 10.0f}) {
    const auto pieces = arch.polylines()[0].rasterize(scale);
    // The tolerance shrinks with scale, 0.2 at scale 1 and 0.02 at scale 10, so the finer pass
    // must produce more pieces.
    const float tolerance = 0.2f / scale;
    ASSERT_GT(pieces.size(), 2u);
    for (const LineSegment& piece : pieces) {
      // End points lie on the curve at the parameter their time carries.
      const Point2f on = bezier(p0, c, p1, piece.end.time);
      EXPECT_NEAR(piece.end.position.x, on.x, 1e-3f);
      EXPECT_NEAR(piece.end.position.y, on.y, 1e-3f);
      // The curve between the ends stays within the tolerance of the piece.
      for (int k = 1; k < 8; ++k) {
        // Seven parameters spaced evenly strictly between the piece's end times; the 1.01 factor
        // leaves room for float rounding.
        const float t = piece.start.time + (piece.end.time - piece.start.time) * k / 8.0f;
        EXPECT_LE(distance_to_chord(bezier(p0, c, p1, t), piece.start.position, piece.end.position),
                  tolerance * 1.01f);
      }
    }
    EXPECT_EQ(pieces.back().end.position, p1);
    if (scale == 1.0f) {
      coarse = pieces.size();
    } else {
      EXPECT_GT(pieces.size(), coarse);
    }
  }
}

TEST(RasterizeTest, PenDataIsInterpolatedOnlyWhenBothEndsHaveIt) {
  PathPoint a = PathPoint::stylus(Point2f(0, 0), 0.0f, 0.2f, 0.0f, 1.0f);
  PathPoint b = PathPoint::stylus(Point2f(40, 40), 2.0f, 0.6f, 1.0f, 1.0f);
  const Path pen = Path().move_to(a).cardinal_cubic_spline_to(b, 0.0f).value();
  // Add a third point so the spline bends and is cut into several pieces.
  const Path bent =
      pen.cardinal_cubic_spline_to(PathPoint::stylus(Point2f(80, 0), 4.0f, 0.6f, 1.0f, 1.0f), 0)
          .value();
  const auto pieces = bent.polylines()[0].rasterize(4.0f);
  ASSERT_GT(pieces.size(), 2u);
  // Pressure along segment 0 must never fall, starting from a's 0.2 and reaching b's 0.6 by the
  // segment's last piece.
  float last = 0.2f;
  for (const LineSegment& piece : pieces) {
    if (piece.segment_index != 0u) break;
    ASSERT_TRUE(piece.end.pressure);
    EXPECT_GE(*piece.end.pressure, last);
    last = *piece.end.pressure;
  }
  EXPECT_FLOAT_EQ(last, 0.6f);
  EXPECT_FLOAT_EQ(*pieces.front().start.pressure, 0.2f);

  PathPoint bare = b;
  bare.pressure.reset();
  const Path mixed = Path().move_to(a).line_to(bare).value();
  // Once b has lost its pressure no piece gets any, yet azimuth survives because both ends still
  // carry it.
  for (const LineSegment& piece : mixed.polylines()[0].rasterize(1.0f)) {
    EXPECT_FALSE(piece.start.pressure);
    EXPECT_FALSE(piece.end.pressure);
    EXPECT_TRUE(piece.end.azimuth_angle);
  }
}

TEST(RasterizeTest, CapsMarkExactlyThePolylineEnds) {
  const Path path = Path()
                        .move_to(at(0, 0))
                        .catmull_rom_to(at(10, 10))
                        .value()
                        .catmull_rom_to(at(20, 0))
                        .value()
                        .quadratic_bezier_to(Point2f(25, 10), at(30, 0))
                        .value();
  const auto pieces = path.polylines()[0].rasterize(5.0f);
  int firsts = 0;
  int lasts = 0;
  for (const LineSegment& piece : pieces) {
    firsts += piece.is_first;
    lasts += piece.is_last;
  }
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(lasts, 1);
  EXPECT_TRUE(pieces.front().is_first);
  EXPECT_TRUE(pieces.back().is_last);
  // Three drawing calls make segments 0 to 2, and the end cap belongs to the last of them.
  EXPECT_EQ(pieces.back().segment_index, 2u);
  for (const LineSegment& piece : path.polylines()[0].rasterize_from(1, 5.0f)) {
    EXPECT_FALSE(piece.is_first);
    EXPECT_GE(*piece.segment_index, 1u);
  }
  // Two move_to calls in a row leave a polyline holding a lone point, so there are three lists and
  // the middle one holds a single piece.
  const Path three = path.move_to(at(50, 50)).move_to(at(60, 60)).line_to(at(70, 60)).value();
  const auto lists = three.rasterize(1.0f);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[2].front().start.position, Point2f(60, 60));
}

}  // namespace
}  // namespace zanbrel
