// One sub-path: points joined by straight, quadratic or cardinal-spline segments.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "illustration/src/path/point.hpp"
#include "kit/src/collections/persistent_vector.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

// The kind of the segment that joins one point to the next. The variant index is the kind's
// tag: 0 line, 1 cardinal cubic spline, 2 quadratic Bezier.
struct LineSegmentKind {
  friend bool operator==(LineSegmentKind, LineSegmentKind) = default;
};
struct CardinalCubicSplineSegment {
  float tension = 0.0f;
  friend bool operator==(const CardinalCubicSplineSegment&,
                         const CardinalCubicSplineSegment&) = default;
};
struct QuadraticBezierSegment {
  Point2f control_point;
  friend bool operator==(const QuadraticBezierSegment&, const QuadraticBezierSegment&) = default;
};
using PolylineSegmentType =
    std::variant<LineSegmentKind, CardinalCubicSplineSegment, QuadraticBezierSegment>;

// Grows `bounds` to hold `p`. Every comparison is strict, so a NaN coordinate never replaces a
// bound already held.
void grow_bounds(std::optional<Bounds2f>& bounds, Point2f p);

struct Polyline {
  // Never empty; segment_types[k] joins points[k] to points[k + 1].
  PersistentVector<PathPoint> points;
  PersistentVector<PolylineSegmentType> segment_types;
  // The points and the extreme points of the quadratic segments.
  std::optional<Bounds2f> bounds;

  static Polyline starting_at(const PathPoint& point);

  size_t segment_count() const { return points.empty() ? 0 : points.size() - 1; }

  // The pieces of every segment, flattened to 0.2 / scale units.
  std::vector<LineSegment> rasterize(float scale) const { return rasterize_from(0, scale); }
  // The pieces from segment `first` on (none when `first` is past the last segment).
  std::vector<LineSegment> rasterize_from(size_t first, float scale) const;
  // The same, appended to `out`.
  void rasterize_from(size_t first, float scale, std::vector<LineSegment>& out) const;
};

}  // namespace zanbrel
