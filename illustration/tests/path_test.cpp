#include "illustration/src/path/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

PathPoint at(float x, float y) { return PathPoint::at(Point2f(x, y)); }

std::vector<Point2f> positions(const Polyline& polyline) {
  std::vector<Point2f> out;
  for (const PathPoint& p : polyline.points) out.push_back(p.position);
  return out;
}

TEST(PathTest, AppendingNeedsAPolylineFirst) {
  const Path empty;
  EXPECT_FALSE(empty.bounds());
  for (const Result<Path>& result :
       {empty.line_to(at(1, 1)), empty.quadratic_bezier_to(Point2f(0, 1), at(1, 1)),
        empty.catmull_rom_to(at(1, 1)), empty.cardinal_cubic_spline_to(at(1, 1), 0.5f)}) {
    ASSERT_FALSE(result);
    const auto* e = result.error().get_if<errors::InternalUnexpected>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->description, "no subpath when tried to add to it. Move first");
  }
  const Path moved = empty.move_to(at(3, 4));
  ASSERT_EQ(moved.polylines().size(), 1u);
  EXPECT_EQ(positions(moved.polylines()[0]), (std::vector{Point2f(3, 4)}));
  EXPECT_EQ(moved.bounds(), (Bounds2f{Point2f(3, 4), Point2f(3, 4)}));
  EXPECT_EQ(moved.polylines()[0].bounds, moved.bounds());
}

TEST(PathTest, AStepOntoTheLastPointStartsAPolylineThere) {
  const Path path = Path().move_to(at(1, 2)).line_to(at(5, 2)).value();
  PathPoint same = PathPoint::stylus(Point2f(5, 2), 3.0f, 0.5f, 0.1f, 0.2f);
  const Path stepped = path.line_to(same).value();
  ASSERT_EQ(stepped.polylines().size(), 2u);
  EXPECT_EQ(stepped.polylines()[0].points.size(), 2u);
  ASSERT_EQ(stepped.polylines()[1].points.size(), 1u);
  EXPECT_EQ(stepped.polylines()[1].points[0], same);
  EXPECT_TRUE(stepped.polylines()[1].segment_types.empty());

  // Moves in a row leave one-point polylines behind.
  const Path moves = Path().move_to(at(0, 0)).move_to(at(1, 1));
  ASSERT_EQ(moves.polylines().size(), 2u);
  EXPECT_EQ(moves.polylines()[0].points.size(), 1u);
  EXPECT_EQ(moves.polylines()[1].points.size(), 1u);
  EXPECT_EQ(moves.bounds(), (Bounds2f{Point2f(0, 0), Point2f(1, 1)}));
}

TEST(PathTest, BoundsHoldTheQuadraticExtremesNotTheControlPoint) {
  const Path arch = Path().move_to(at(0, 0)).quadratic_bezier_to(Point2f(1, 2), at(2, 0)).value();
  EXPECT_EQ(arch.bounds(), (Bounds2f{Point2f(0, 0), Point2f(2, 1)}));
  EXPECT_EQ(arch.polylines()[0].bounds, arch.bounds());
  // A curve bulging left of both ends in x: the x extreme at t = 0.5 is -1.
  const Path bulge = Path().move_to(at(0, 0)).quadratic_bezier_to(Point2f(-2, 1), at(0, 2)).value();
  EXPECT_EQ(bulge.bounds(), (Bounds2f{Point2f(-1, 0), Point2f(0, 2)}));
  // The path's bounds cover every polyline; each polyline keeps its own.
  const Path two = arch.move_to(at(10, -3)).line_to(at(12, -1)).value();
  EXPECT_EQ(two.bounds(), (Bounds2f{Point2f(0, -3), Point2f(12, 1)}));
  EXPECT_EQ(two.polylines()[1].bounds, (Bounds2f{Point2f(10, -3), Point2f(12, -1)}));
  // A straight line through the control point has no extreme strictly inside.
  EXPECT_TRUE(quadratic_bezier_extrema(Point2f(0, 0), Point2f(1, 1), Point2f(2, 2)).empty());
}

TEST(PathTest, TensionIsLimitedToOneAndCheckedFirst) {
  const Path start = Path().move_to(at(0, 0));
  EXPECT_TRUE(start.cardinal_cubic_spline_to(at(1, 0), 1.0f));
  EXPECT_TRUE(start.cardinal_cubic_spline_to(at(1, 0), -3.0f));
  for (const Path& path : {start, Path()}) {
    const Result<Path> bad = path.cardinal_cubic_spline_to(at(1, 0), 1.0001f);
    ASSERT_FALSE(bad);
    const auto* e = bad.error().get_if<errors::UserInputError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, "Tension cannot be greater than 1");
  }
}

TEST(PathTest, OnlyANearReversalSplitsASpline) {
  struct Case {
    float turn_degrees;
    bool splits;
  };
  for (const Case c :
       {Case{170.0f, false}, Case{177.0f, false}, Case{178.5f, true}, Case{180.0f, true}}) {
    const float angle = (180.0f - c.turn_degrees) * std::numbers::pi_v<float> / 180.0f;
    const Path base = Path().move_to(at(0, 0)).line_to(at(10, 0)).value();
    const Path next =
        base.catmull_rom_to(at(10 - 5 * std::cos(angle), 5 * std::sin(angle))).value();
    EXPECT_EQ(next.polylines().size(), c.splits ? 2u : 1u) << c.turn_degrees;
    if (c.splits) {
      EXPECT_EQ(positions(next.polylines()[0]), (std::vector{Point2f(0, 0), Point2f(10, 0)}));
      EXPECT_EQ(next.polylines()[1].points[0].position, Point2f(10, 0));
      EXPECT_EQ(next.polylines()[1].points.size(), 2u);
      // The result was built from the move, which was built from the input.
      ASSERT_TRUE(next.previous());
      ASSERT_TRUE(next.previous()->previous());
      EXPECT_EQ(next.previous()->polylines().size(), 2u);
      EXPECT_EQ(next.previous()->previous()->id(), base.id());
    } else {
      EXPECT_EQ(next.previous()->id(), base.id());
    }
  }
  // A quadratic segment's incoming direction comes from its control point: arriving at (10, 0)
  // from above, going back up is a reversal although (0, 0) lies to the left.
  const Path curved =
      Path().move_to(at(0, 0)).quadratic_bezier_to(Point2f(10, 10), at(10, 0)).value();
  EXPECT_EQ(curved.catmull_rom_to(at(10, 5)).value().polylines().size(), 2u);
}

TEST(PathTest, EveryBuildTakesAFreshIdAndCopiesKeepIt) {
  const Path a;
  const Path b = a.move_to(at(0, 0));
  const Path c = b.line_to(at(1, 0)).value();
  EXPECT_NE(a.id(), b.id());
  EXPECT_NE(b.id(), c.id());
  const Path copy = c;
  EXPECT_EQ(copy.id(), c.id());
  EXPECT_EQ(c.previous()->id(), b.id());
  EXPECT_FALSE(a.previous());
  // The input is unchanged.
  EXPECT_EQ(b.polylines()[0].points.size(), 1u);
}

TEST(PathTest, EarlierVersionsAreListedNewestFirstUpToTheLimit) {
  Path path = Path().move_to(at(0, 0));
  std::vector<UniqueId> ids{path.id()};
  for (int i = 1; i <= 250; ++i) {
    path = path.line_to(at(static_cast<float>(i), 0)).value();
    ids.push_back(path.id());
  }
  const std::vector<const Path*> looked_at = path.earlier_versions(200);
  ASSERT_EQ(looked_at.size(), 200u);
  EXPECT_EQ(looked_at.front()->id(), ids[249]);
  // The version 200 steps back is the last one looked at; 201 steps back never is.
  EXPECT_EQ(looked_at.back()->id(), ids[50]);
  // Past the first version the chain ends: the empty path it was moved from.
  EXPECT_EQ(path.earlier_versions(1000).size(), 251u);
  EXPECT_TRUE(Path().earlier_versions(5).empty());
}

TEST(PathTest, LongVersionChainsAreReleasedWithoutDeepRecursion) {
  // A recursive release of this chain would need far more stack than a test thread has.
  Path path = Path().move_to(at(0, 0));
  std::optional<Path> kept;
  for (int i = 1; i <= 100000; ++i) {
    path = path.line_to(at(static_cast<float>(i), static_cast<float>(i % 7))).value();
    if (i == 500) kept = path;
  }
  EXPECT_EQ(path.polylines()[0].points.size(), 100001u);
  path = Path();
  // The walk stopped at the version still held elsewhere, which stays whole.
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->polylines()[0].points.size(), 501u);
  int depth = 0;
  for (const Path* p = &*kept; p->previous(); p = p->previous().get()) ++depth;
  EXPECT_EQ(depth, 501);
}

// What caches bounded by bytes count for a path: its polylines with their points and segment
// kinds, once per polyline however its storage is shared with earlier versions.
TEST(PathTest, HeldBytesCountThePointsOfEveryPolyline) {
  const Path empty;
  const Path one = empty.move_to(at(0, 0));
  const Path three = one.line_to(at(1, 0))->line_to(at(1, 1)).value();
  const Path two_polylines = three.move_to(at(5, 5));
  EXPECT_EQ(empty.held_bytes(), 0u);
  EXPECT_EQ(one.held_bytes(), sizeof(Polyline) + sizeof(PathPoint));
  EXPECT_EQ(three.held_bytes(),
            sizeof(Polyline) + 3 * sizeof(PathPoint) + 2 * sizeof(PolylineSegmentType));
  EXPECT_EQ(two_polylines.held_bytes(), three.held_bytes() + one.held_bytes());
}

}  // namespace
}  // namespace zanbrel
