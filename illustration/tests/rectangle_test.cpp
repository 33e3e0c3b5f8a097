/*
 * Tests the geometry of a rotated rectangle, along with the bounds and hashes of shapes built on
 * the same box. One helper builds a rectangle from its centre, full width and height, and
 * rotation. Another compares bounds within 1e-5, and digest runs a box's hash through a Hasher.
 * The cases check corners, the two fan triangles, the four-piece outline without caps or segment
 * indices, bounds under rotation and for each Illustration shape, and which fields the hash reads.
 */
#include "illustration/src/rectangle/rectangle.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "illustration/src/illustration.hpp"

namespace zanbrel {
namespace {

Rectangle rectangle(float x, float y, float w, float h, float rotation) {
  Rectangle r;
  r.center = PathPoint::at(Point2f(x, y));
  r.dimensions = Vector2f(w, h);
  r.rotation = rotation;
  return r;
}

void expect_bounds_near(const Bounds2f& got, const Bounds2f& want) {
  EXPECT_NEAR(got.min.x, want.min.x, 1e-5f);
  EXPECT_NEAR(got.min.y, want.min.y, 1e-5f);
  EXPECT_NEAR(got.max.x, want.max.x, 1e-5f);
  EXPECT_NEAR(got.max.y, want.max.y, 1e-5f);
}

uint64_t digest(const RotatedBox& box) {
  Hasher h;
  box.hash(h);
  return h.digest64();
}

TEST(RectangleTest, CornersTrianglesOutlineAndBounds) {
  const Rectangle r = rectangle(0, 0, 4, 2, 0);
  const Point2f c0(-2, -1), c1(2, -1), c2(2, 1), c3(-2, 1);
  // Corners start at the minimum corner and run through (2,-1), (2,1) and (-2,1), half the
  // dimensions out from the centre.
  EXPECT_EQ(r.corners(), (std::array{c0, c1, c2, c3}));
  EXPECT_EQ(r.tessellate(), (std::vector<Triangle>{{c0, c1, c2}, {c0, c2, c3}}));
  const auto outline = r.rasterize();
  ASSERT_EQ(outline.size(), 1u);
  ASSERT_EQ(outline[0].size(), 4u);
  const std::array<Vector2f, 4> directions{Vector2f(1, 0), Vector2f(0, 1), Vector2f(-1, 0),
                                           Vector2f(0, -1)};
  for (size_t k = 0; k < 4; ++k) {
    const LineSegment& piece = outline[0][k];
    EXPECT_EQ(piece.direction, directions[k]);
    EXPECT_FALSE(piece.segment_index);
    EXPECT_FALSE(piece.is_first || piece.is_last);
    EXPECT_EQ(piece.start.position, r.corners()[k]);
    EXPECT_EQ(piece.end.position, r.corners()[(k + 1) % 4]);
  }
  EXPECT_EQ(r.bounds(), (Bounds2f{c0, c2}));
  // A quarter turn swaps the extents: a 4 by 2 box covers 2 by 4.
  expect_bounds_near(rectangle(0, 0, 4, 2, std::numbers::pi_v<float> / 2).bounds(),
                     Bounds2f{Point2f(-1, -2), Point2f(1, 2)});
  // A rectangle of no size: four pieces from the centre to itself.
  const auto point_outline = rectangle(3, 3, 0, 0, 0).rasterize();
  for (const LineSegment& piece : point_outline[0]) {
    EXPECT_EQ(piece.direction, Vector2f(1, 0));
    EXPECT_EQ(piece.start.position, Point2f(3, 3));
  }
}

TEST(RectangleTest, IllustrationBoundsByShape) {
  Ellipse e;
  e.dimensions = Vector2f(4, 2);
  e.rotation = std::numbers::pi_v<float> / 4;
  // For a 4 by 2 box turned 45°, each half extent is 2·cos45° + 1·sin45° ≈ 2.12132.
  const auto ellipse_bounds = Illustration{e}.bounds();
  ASSERT_TRUE(ellipse_bounds);
  // The rotated box, wider than the ellipse itself.
  expect_bounds_near(*ellipse_bounds,
                     Bounds2f{Point2f(-2.12132f, -2.12132f), Point2f(2.12132f, 2.12132f)});
  EXPECT_EQ(Illustration{rectangle(1, 1, 2, 2, 0)}.bounds(),
            (Bounds2f{Point2f(0, 0), Point2f(2, 2)}));
  EXPECT_FALSE(Illustration{Path()}.bounds());
  EXPECT_EQ(Illustration{Path().move_to(PathPoint::at(Point2f(5, 6)))}.bounds(),
            (Bounds2f{Point2f(5, 6), Point2f(5, 6)}));
}

TEST(RectangleTest, HashesSeeOnlyTheGeometry) {
  Rectangle a = rectangle(1, 2, 3, 4, 0.5f);
  Rectangle b = a;
  b.center.pressure = 0.7f;
  b.center.time = 9;
  EXPECT_EQ(digest(a), digest(b));
  // Adding a full turn changes the digest, so the rotation is hashed as given rather than reduced
  // to one turn.
  EXPECT_NE(digest(a), digest(rectangle(1, 2, 3, 4, 0.5f + 2 * std::numbers::pi_v<float>)));
  EXPECT_NE(digest(a), digest(rectangle(1, 2, 4, 3, 0.5f)));
  Ellipse e;
  // Copying only the RotatedBox part into an ellipse gives the rectangle's digest, so the shape
  // type does not enter the hash.
  static_cast<RotatedBox&>(e) = a;
  EXPECT_EQ(digest(a), digest(e));
}

}  // namespace
}  // namespace zanbrel
