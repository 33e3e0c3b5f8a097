/*
 * Tests that StrokeCalculation::extend, given the previous and next versions of a path, updates
 * its stored pieces and vertices to equal a full from_scratch computation. The returned
 * PiecesExtension tells where redoing began (polyline, piece and distance along it) and how many
 * vertices were removed and added. The cases grow a wavy stylus stroke sample by sample, extend a
 * long polyline by one point, change nothing, add a new polyline, and pass an older version that
 * must be refused.
 */
#include "illustration/src/stroke/stroke_extension.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "illustration/src/stroke/stroke_geometry.hpp"

namespace zanbrel {
namespace {

// The sample of a wavy stylus stroke, with a sharp reversal every 40 samples.
PathPoint sample(int i) {
  const float t = static_cast<float>(i);
  // x climbs by 3 per sample to 117 at i = 39, then restarts at 0 and runs to the negative side.
  const float back = (i / 40) % 2 == 0 ? 1.0f : -1.0f;
  return PathPoint::stylus(Point2f(back * 3 * static_cast<float>(i % 40), 10 * std::sin(t / 5)),
                           t / 60, 0.5f + 0.4f * std::sin(t / 9), 0.1f, 0.2f);
}

TEST(StrokeExtensionTest, ExtendingMatchesComputingFromScratch) {
  Path path = Path().move_to(sample(0));
  StrokeCalculation calculation = StrokeCalculation::from_scratch(path, 2.0f);
  for (int i = 1; i < 130; ++i) {
    Path next = path.cardinal_cubic_spline_to(sample(i), 0.2f).value();
    // Every 25 samples, a new polyline too.
    if (i % 25 == 0) next = next.move_to(sample(i + 1000)).line_to(sample(i + 1001)).value();
    const size_t before = calculation.vertices().size();
    const PiecesExtension change = calculation.extend(path, next).value();
    EXPECT_EQ(calculation.vertices().size(),
              before - change.removed_vertices + change.added_vertices);
    const StrokeCalculation scratch = StrokeCalculation::from_scratch(next, 2.0f);
    ASSERT_EQ(calculation.pieces(), scratch.pieces()) << i;
    ASSERT_EQ(calculation.vertices(), scratch.vertices()) << i;
    path = next;
  }
}

TEST(StrokeExtensionTest, OnlyTheTailOfALongStrokeIsRedone) {
  Path path = Path().move_to(PathPoint::at(Point2f(0, 0)));
  for (int i = 1; i < 20; ++i) {
    path = path.line_to(PathPoint::at(Point2f(static_cast<float>(i), (i % 2) * 1.0f))).value();
  }
  StrokeCalculation calculation = StrokeCalculation::from_scratch(path, 1.0f);
  const Path longer = path.line_to(PathPoint::at(Point2f(20, 0))).value();
  const PiecesExtension change = calculation.extend(path, longer).value();
  // 20 old points: segments from 14 on are redone, one piece each; the end cap moves on.
  EXPECT_EQ(change.start_polyline, 0u);
  EXPECT_EQ(change.start_piece, 14u);
  // Each redone piece has 6 body and 3 join vertices, and the last has 6 body and 6 end cap. So
  // the old pieces 14 to 18 remove 4·9 + 12 = 48, and the new pieces 14 to 19 add 5·9 + 12 = 57.
  EXPECT_EQ(change.removed_vertices, 4 * 9 + 12u);
  EXPECT_EQ(change.added_vertices, 5 * 9 + 12u);
  float walked = 0.0f;
  for (size_t k = 0; k < 14; ++k) walked += piece_length(calculation.pieces()[0][k]);
  // start_distance equals the summed lengths of the 14 untouched pieces.
  EXPECT_EQ(change.start_distance, walked);

  // A version that changed nothing redoes nothing.
  const PiecesExtension none = calculation.extend(longer, longer).value();
  // With nothing changed, start_polyline is 1, one past the only polyline.
  EXPECT_EQ(none.start_polyline, 1u);
  EXPECT_EQ(none.added_vertices + none.removed_vertices, 0u);

  // A new polyline keeps every earlier vertex and starts its distance at zero.
  const size_t kept = calculation.vertices().size();
  const Path more =
      longer.move_to(PathPoint::at(Point2f(0, 50))).line_to(PathPoint::at(Point2f(5, 50))).value();
  const PiecesExtension added = calculation.extend(longer, more).value();
  EXPECT_EQ(added.removed_vertices, 0u);
  // The new one-piece polyline adds 18 vertices: its body plus a start cap and an end cap.
  EXPECT_EQ(calculation.vertices().size(), kept + 18);
  EXPECT_EQ(calculation.vertices()[kept].distance_along_path, 0.0f);
}

TEST(StrokeExtensionTest, AnOlderVersionCannotExtendANewerOne) {
  const Path one = Path().move_to(PathPoint::at(Point2f(0, 0)));
  const Path two = one.line_to(PathPoint::at(Point2f(1, 0))).value();
  const Path other =
      Path().move_to(PathPoint::at(Point2f(0, 0))).move_to(PathPoint::at(Point2f(1, 1)));
  StrokeCalculation fewer_points = StrokeCalculation::from_scratch(two, 1.0f);
  // extend returns an empty result when the new path has fewer points or fewer polylines than the
  // old one.
  EXPECT_FALSE(fewer_points.extend(two, one));
  StrokeCalculation fewer_polylines = StrokeCalculation::from_scratch(other, 1.0f);
  EXPECT_FALSE(fewer_polylines.extend(other, one));
}

}  // namespace
}  // namespace zanbrel
