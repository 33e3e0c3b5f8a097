#include "illustration/src/path/tessellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "illustration/src/path/ear_clipping.hpp"
#include "illustration/src/path/path.hpp"

namespace zanbrel {
namespace {

using Contour = std::vector<Point2f>;

// The pieces of one closed polyline through the points (open: the fill closes it).
std::vector<LineSegment> pieces_of(const Contour& points) {
  Path path = Path().move_to(PathPoint::at(points.front()));
  for (size_t i = 1; i < points.size(); ++i) {
    path = path.line_to(PathPoint::at(points[i])).value();
  }
  return path.polylines()[0].rasterize(1.0f);
}

Contour square(float x, float y, float side, bool clockwise = false) {
  Contour c{Point2f(x, y), Point2f(x + side, y), Point2f(x + side, y + side), Point2f(x, y + side)};
  if (clockwise) std::reverse(c.begin(), c.end());
  return c;
}

Contour closed(Contour c) {
  c.push_back(c.front());
  return c;
}

float triangle_area(const Triangle& t) {
  return 0.5f * ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x));
}

struct Coverage {
  size_t triangles = 0;
  double signed_sum = 0;
  double absolute_sum = 0;
};

Coverage cover(const std::vector<Contour>& contours) {
  std::vector<std::vector<LineSegment>> lists;
  for (const Contour& c : contours) lists.push_back(pieces_of(c));
  const std::vector<Triangle> triangles = tessellate_segments(lists);
  Coverage out;
  out.triangles = triangles.size();
  for (const Triangle& t : triangles) {
    out.signed_sum += triangle_area(t);
    out.absolute_sum += std::fabs(triangle_area(t));
  }
  return out;
}

// A star with `points` tips: concave, with reflex corners between the tips.
Contour star(float cx, float cy, float outer, float inner, int points) {
  Contour c;
  for (int k = 0; k < 2 * points; ++k) {
    const float r = k % 2 == 0 ? outer : inner;
    const float a = std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(points);
    c.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return c;
}

TEST(TessellationTest, TriangleAreasSumToTheEvenOddArea) {
  const Contour l_shape{Point2f(0, 0), Point2f(10, 0), Point2f(10, 4),
                        Point2f(4, 4), Point2f(4, 10), Point2f(0, 10)};
  const Contour star_shape = star(0, 0, 10, 4, 7);
  const double star_area = std::fabs(signed_area(star_shape));
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    double area;
  };
  const std::vector<Case> cases = {
      {"square", {square(0, 0, 10)}, 100},
      {"square closed back to its start", {closed(square(0, 0, 10))}, 100},
      {"clockwise square", {square(0, 0, 10, true)}, 100},
      {"concave L", {l_shape}, 64},
      {"concave star", {star_shape}, star_area},
      {"holed square", {square(0, 0, 10), square(3, 3, 4)}, 84},
      {"hole drawn the same way as its outline",
       {square(0, 0, 10, true), square(3, 3, 4, true)},
       84},
      {"hole before its outline", {square(3, 3, 4), square(0, 0, 10)}, 84},
      {"island in a hole", {square(0, 0, 10), square(3, 3, 4), square(4, 4, 2)}, 88},
      {"two holes", {square(0, 0, 10), square(1, 1, 3), square(6, 6, 3)}, 82},
      {"disjoint squares", {square(0, 0, 10), square(20, 0, 10, true)}, 200},
      {"star with a hole",
       {star(0, 0, 10, 6, 5), square(-2, -2, 4)},
       std::fabs(signed_area(star(0, 0, 10, 6, 5))) - 16},
      // Neither first point lies inside the other: both are filled, overlap and all.
      {"overlapping, not nested", {square(0, 0, 10), square(5, -5, 10)}, 200},
  };
  for (const Case& c : cases) {
    const Coverage got = cover(c.contours);
    EXPECT_NEAR(got.absolute_sum, c.area, 1e-3 * c.area) << c.name;
    // All triangles turn the same way, so none cancels another.
    EXPECT_NEAR(got.signed_sum, got.absolute_sum, 1e-3) << c.name;
  }
}

TEST(TessellationTest, RandomStarShapesWithHolesAreCoveredExactly) {
  // Star-shaped outlines (at least 8 corners at increasing angles, radii 40 to 100) never cross
  // themselves and keep their edges farther than 30 from the centre; the holes are small
  // polygons within 25 of it, apart from each other.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int round = 0; round < 200; ++round) {
    const int corners = 8 + static_cast<int>(unit(random) * 60);
    Contour outline;
    for (int k = 0; k < corners; ++k) {
      const float a = 2 * std::numbers::pi_v<float> * (k + 0.8f * unit(random)) / corners;
      const float r = 40 + 60 * unit(random);
      outline.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    if (round % 2 == 1) std::reverse(outline.begin(), outline.end());
    std::vector<Contour> contours{outline};
    double area = std::fabs(signed_area(outline));
    const int holes = round % 5;
    for (int h = 0; h < holes; ++h) {
      // Holes sit on a ring of radius 20 at separate angles, each within radius 5.
      const float a = 2 * std::numbers::pi_v<float> * h / 5;
      const Contour hole = star(20 * std::cos(a), 20 * std::sin(a), 5, 2 + 2 * unit(random),
                                3 + static_cast<int>(unit(random) * 5));
      area -= std::fabs(signed_area(hole));
      contours.push_back(hole);
    }
    const Coverage got = cover(contours);
    EXPECT_NEAR(got.absolute_sum, area, 1e-3 * area) << round;
    EXPECT_NEAR(got.signed_sum, got.absolute_sum, 1e-3 * area) << round;
  }
}

TEST(TessellationTest, DegenerateContoursAreLeftOut) {
  const std::vector<std::vector<Contour>> cases = {
      {{Point2f(0, 0), Point2f(10, 0)}},
      {{Point2f(0, 0), Point2f(5, 0), Point2f(10, 0), Point2f(3, 0)}},
      {{Point2f(0, 0), Point2f(0.00005f, 0), Point2f(0, 0.00005f)}},
  };
  for (const auto& contours : cases) EXPECT_EQ(cover(contours).triangles, 0u);
  // A one-point polyline has a piece from the point to itself.
  const Path dot = Path().move_to(PathPoint::at(Point2f(1, 1)));
  EXPECT_TRUE(tessellate_segments(dot.rasterize(1.0f)).empty());
  EXPECT_TRUE(tessellate_segments({}).empty());
}

TEST(TessellationTest, NearDuplicatePointsAreMerged) {
  // The doubled corner and the closing point within 1e-4 of the start add no triangles.
  const Contour c{Point2f(0, 0),   Point2f(10, 0), Point2f(10, 0.00005f),
                  Point2f(10, 10), Point2f(0, 10), Point2f(0.00005f, 0.00005f)};
  const Coverage got = cover({c});
  EXPECT_EQ(got.triangles, 2u);
  EXPECT_NEAR(got.absolute_sum, 100, 1e-3);
}

TEST(TessellationTest, AFirstPointOnAnEdgeCountsAsInside) {
  const Contour outer = square(0, 0, 10);
  EXPECT_TRUE(contour_contains(outer, Point2f(0, 5)));
  EXPECT_TRUE(contour_contains(outer, Point2f(10, 10)));
  EXPECT_FALSE(contour_contains(outer, Point2f(10.1f, 5)));
  // A triangle hanging from the left edge is a hole of the square.
  const Contour notch{Point2f(0, 4), Point2f(3, 5), Point2f(0, 6)};
  EXPECT_NEAR(cover({outer, notch}).absolute_sum, 97, 1e-3);
}

// Inputs no ear clipping can finish: each must come back, with or without triangles, and the
// indices it returns must lie inside the vertex list.
TEST(TessellationTest, UntriangulableInputEndsQuickly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-100, 100);
  Contour scribble;
  for (int i = 0; i < 2000; ++i) scribble.emplace_back(coordinate(random), coordinate(random));
  Contour pentagram;
  for (int k = 0; k < 5; ++k) {
    const float a = 4 * std::numbers::pi_v<float> * k / 5;
    pentagram.emplace_back(10 * std::cos(a), 10 * std::sin(a));
  }
  const std::vector<std::pair<const char*, std::vector<Contour>>> cases = {
      {"bow tie", {{Point2f(0, 0), Point2f(10, 10), Point2f(10, 0), Point2f(0, 10)}}},
      {"pentagram", {pentagram}},
      {"random scribble", {scribble}},
      {"NaN corner", {{Point2f(0, 0), Point2f(10, 0), Point2f(nan, 10), Point2f(0, 10)}}},
      {"infinite corner", {{Point2f(0, 0), Point2f(inf, 0), Point2f(10, 10), Point2f(0, 10)}}},
      {"hole crossing its outline", {square(0, 0, 10), square(5, 5, 8)}},
      {"spike back and forth",
       {{Point2f(0, 0), Point2f(10, 0), Point2f(10, 10), Point2f(5, 10), Point2f(5, 20),
         Point2f(5, 10), Point2f(0, 10)}}},
  };
  for (const auto& [name, contours] : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Coverage got = cover(contours);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << name;
    EXPECT_TRUE(std::isfinite(got.absolute_sum)) << name;
  }
  // Straight into the triangulator: a hole outside its outline, and coordinates that are all one
  // point.
  const std::vector<double> outside{0, 0, 10, 0, 10, 10, 0, 10, 20, 20, 30, 20, 30, 30};
  const std::vector<uint32_t> hole{4};
  const auto result = triangulate_with_holes(outside, hole);
  if (result) {
    for (uint32_t i : *result) EXPECT_LT(i, 7u);
    EXPECT_EQ(result->size() % 3, 0u);
  }
  const std::vector<double> same(20, 1.0);
  const auto flat = triangulate_with_holes(same, {});
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->empty());
}

}  // namespace
}  // namespace zanbrel
