/*
 * Grows bounding boxes, starts polylines, and flattens a polyline segment by segment. Each segment
 * kind maps to its curve type, a Line, QuadraticBezier or CardinalCubicSpline built from the
 * segment's end points. Each curve goes to rasterize_curve with the segment's index and the total
 * segment count, so the cap flags fall on the polyline's first and last pieces.
 */
#include "illustration/src/path/polyline.hpp"

#include "curve/src/cardinal_cubic_spline.hpp"
#include "curve/src/line.hpp"
#include "curve/src/quadratic_bezier.hpp"

namespace zanbrel {

void grow_bounds(std::optional<Bounds2f>& bounds, Point2f p) {
  if (!bounds) {
    // The first point makes a box of zero size around itself.
    bounds = Bounds2f{p, p};
    return;
  }
  if (bounds->min.x > p.x) bounds->min.x = p.x;
  if (bounds->min.y > p.y) bounds->min.y = p.y;
  if (p.x > bounds->max.x) bounds->max.x = p.x;
  if (p.y > bounds->max.y) bounds->max.y = p.y;
}

Polyline Polyline::starting_at(const PathPoint& point) {
  Polyline out;
  out.points = out.points.push_back(point);
  out.bounds = Bounds2f{point.position, point.position};
  return out;
}

std::vector<LineSegment> Polyline::rasterize_from(size_t first, float scale) const {
  std::vector<LineSegment> out;
  // This overload wraps the appending form with a fresh vector.
  rasterize_from(first, scale, out);
  return out;
}

void Polyline::rasterize_from(size_t first, float scale, std::vector<LineSegment>& out) const {
  const size_t n = points.size();
  const size_t m = segment_count();
  // The dot is added only when rasterizing from the start; with first > 0 and one point, m is 0
  // and nothing is produced.
  if (first == 0 && n == 1) {
    // A lone point is still drawn: a piece from the point to itself carries both caps.
    LineSegment dot = LineSegment::between(points[0], points[0]);
    dot.segment_index = 0;
    dot.is_first = true;
    dot.is_last = true;
    out.push_back(dot);
  }
  // m is n - 1, so points[i + 1] is always in range.
  for (size_t i = first; i < m; ++i) {
    const PathPoint& a = points[i];
    const PathPoint& b = points[i + 1];
    const PolylineSegmentType& kind = segment_types[i];
    if (std::holds_alternative<LineSegmentKind>(kind)) {
      rasterize_curve(Line(a.position, b.position), a, b, i, m, scale, out);
    } else if (const auto* bezier = std::get_if<QuadraticBezierSegment>(&kind)) {
      // The constructor takes the two end points first and the control point last.
      rasterize_curve(QuadraticBezier(a.position, b.position, bezier->control_point), a, b, i, m,
                      scale, out);
    } else {
      const float tension = std::get<CardinalCubicSplineSegment>(kind).tension;
      // Taking the preceding spline's tension at the shared point gives both segments the
      // same tangent there.
      float start_tension = tension;
      if (i > 0) {
        if (const auto* before = std::get_if<CardinalCubicSplineSegment>(&segment_types[i - 1])) {
          start_tension = before->tension;
        }
      }
      // At the ends of the polyline a neighbour is absent. For example, with n = 4 and i = 2,
      // previous is points[1] but next is none, because 4 is not below 4.
      std::optional<Point2f> previous;
      if (i > 0) previous = points[i - 1].position;
      std::optional<Point2f> next;
      if (i + 2 < n) next = points[i + 2].position;
      rasterize_curve(
          CardinalCubicSpline(previous, a.position, start_tension, b.position, tension, next), a, b,
          i, m, scale, out);
    }
  }
}

}  // namespace zanbrel
