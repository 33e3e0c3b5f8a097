// One segment of a cardinal spline: flattening through its Bezier form, and its length.
#include "curve/src/cardinal_cubic_spline.hpp"

#include <cmath>

#include "curve/src/segment_geometry.hpp"

namespace zanbrel {

using segment_geometry::distance;
using segment_geometry::kEpsilon;
using segment_geometry::midpoint;

// With no previous point, the end is reflected through the start. For start (0, 0), end (1, 0) and
// tension 0, p0 is (-1, 0) and the tangent is (2, 0) * 0.5 = (1, 0).
Vector2f CardinalCubicSpline::start_tangent() const {
  Point2f p0 = previous ? *previous : start + (start - end);
  return (end - p0) * ((1.0f - start_tension) * 0.5f);
}

// Mirrors start_tangent: with no next point, the start is reflected through the end.
Vector2f CardinalCubicSpline::end_tangent() const {
  Point2f p3 = next ? *next : end + (end - start);
  return (p3 - start) * ((1.0f - end_tension) * 0.5f);
}

std::vector<RasterizableCurvePoint> CardinalCubicSpline::rasterize(float tolerance) const {
  // The same curve as a cubic Bezier.
  const float third = 0.33333334f;
  // A Hermite segment becomes a Bezier by putting the inner control points one third of each
  // tangent away from the end points.
  Point2f b0 = start;
  Point2f b1 = start + start_tangent() * third;
  Point2f b2 = end - end_tangent() * third;
  Point2f b3 = end;
  // A control polygon of at most kEpsilon length means the segment is a single point, so only the
  // start is returned.
  if (distance(b3, b2) + (distance(b1, b2) + distance(b0, b1)) <= kEpsilon) return {{start, 0.0f}};
  // The start is placed here because rasterize_adaptive appends only the end of each piece.
  std::vector<RasterizableCurvePoint> out = {{start, 0.0f}};
  rasterize_adaptive(b0, b1, b2, b3, 0, 0.0f, 1.0f, segment_geometry::usable_tolerance(tolerance),
                     out);
  return out;
}

void CardinalCubicSpline::rasterize_adaptive(Point2f b0, Point2f b1, Point2f b2, Point2f b3,
                                             uint32_t depth, float t0, float t1, float tolerance,
                                             std::vector<RasterizableCurvePoint>& out) {
  // The depth cap bounds the recursion even when the tolerance can never be met.
  if (depth == segment_geometry::kMaxDepth) {
    out.push_back({b3, t1});
    return;
  }
  float chord = distance(b3, b0);
  float flatness1, flatness2;
  // When the chord is degenerate, as in a segment that returns to its start, the distance from b0
  // stands in for the distance from the chord.
  if (chord <= kEpsilon) {
    flatness1 = distance(b1, b0);
    flatness2 = distance(b2, b0);
  } else {
    flatness1 = segment_geometry::distance_from_chord(b1, b0, b3, chord);
    flatness2 = segment_geometry::distance_from_chord(b2, b0, b3, chord);
  }
  // Without the finiteness test a NaN or infinite coordinate would fail every flatness test
  // and split the segment into 2^32 pieces.
  bool measurable = std::isfinite(flatness1) && std::isfinite(flatness2);
  if (!measurable || (tolerance >= flatness1 && tolerance >= flatness2)) {
    out.push_back({b3, t1});
    return;
  }
  // de Casteljau at the middle.
  Point2f q0 = midpoint(b0, b1);
  Point2f q1 = midpoint(b1, b2);
  Point2f q2 = midpoint(b3, b2);
  Point2f r0 = midpoint(q1, q0);
  Point2f r1 = midpoint(q2, q1);
  Point2f mid = midpoint(r0, r1);
  float tm = (t0 + t1) * 0.5f;
  rasterize_adaptive(b0, q0, r0, mid, depth + 1, t0, tm, tolerance, out);
  rasterize_adaptive(mid, r1, q2, b3, depth + 1, tm, t1, tolerance, out);
}

float CardinalCubicSpline::approximate_length() const {
  Vector2f m1 = start_tangent();
  Vector2f m2 = end_tangent();
  float length = 0.0f;
  Point2f previous_point = start;
  // Evaluates the Hermite form directly at 256 even steps of s and sums the chords, which never
  // exceeds the true arc length.
  for (int i = 1; i <= 256; ++i) {
    float s = static_cast<float>(i) * (1.0f / 256.0f);
    float s2 = s * s;
    float s3 = s * s2;
    float h00 = (2.0f * s3 - 3.0f * s2) + 1.0f;
    float h10 = (s3 - 2.0f * s2) + s;
    float h01 = 3.0f * s2 - 2.0f * s3;
    float h11 = s3 - s2;
    Point2f p(h11 * m2.x + (h01 * end.x + (h10 * m1.x + h00 * start.x)),
              h11 * m2.y + (h01 * end.y + (h10 * m1.y + h00 * start.y)));
    length += distance(previous_point, p);
    previous_point = p;
  }
  return length;
}

void CardinalCubicSpline::hash(Hasher& h) const {
  // The presence flags keep a missing neighbour and a present one from producing the same byte
  // stream.
  h.write_u64(previous ? 1 : 0);
  if (previous) previous->hash(h);
  start.hash(h);
  h.write_f32(start_tension);
  end.hash(h);
  h.write_f32(end_tension);
  h.write_u64(next ? 1 : 0);
  if (next) next->hash(h);
}

}  // namespace zanbrel
