// The quadratic Bezier path segment and its adaptive flattening.
#include "curve/src/quadratic_bezier.hpp"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "curve/src/segment_geometry.hpp"

namespace zanbrel {

using segment_geometry::distance;
using segment_geometry::kEpsilon;
using segment_geometry::midpoint;

std::vector<RasterizableCurvePoint> QuadraticBezier::rasterize(float tolerance) const {
  // Both distances within epsilon means all three points coincide, so the degenerate segment is
  // its start point alone.
  if (distance(control, end) + distance(start, control) <= kEpsilon) return {{start, 0.0f}};
  std::vector<RasterizableCurvePoint> out = {{start, 0.0f}};
  // Each call appends only its piece's end, so seeding out with the start gives every vertex once,
  // ordered by t.
  rasterize_adaptive(start, control, end, 0, 0.0f, 1.0f,
                     segment_geometry::usable_tolerance(tolerance), out);
  return out;
}

void QuadraticBezier::rasterize_adaptive(Point2f start, Point2f control, Point2f end,
                                         uint32_t depth, float t0, float t1, float tolerance,
                                         std::vector<RasterizableCurvePoint>& out) {
  if (depth == segment_geometry::kMaxDepth) {
    out.push_back({end, t1});
    return;
  }
  float chord = distance(end, start);
  // For example, start (0, 0), control (1, 1), end (2, 0): cross = -2 and chord = 2, so flatness =
  // 1.
  float flatness = chord <= kEpsilon
                       ? distance(control, start)
                       : segment_geometry::distance_from_chord(control, start, end, chord);
  // Without the finiteness test a NaN or infinite coordinate would fail every flatness test
  // and split the segment into 2^32 pieces.
  if (tolerance >= flatness || !std::isfinite(flatness)) {
    out.push_back({end, t1});
    return;
  }
  // Halving at t = 0.5: in the example with tolerance 0.5, mid is (1, 0.5), both halves measure
  // about 0.22, and the output is (0, 0), (1, 0.5), (2, 0) at t 0, 0.5, 1.
  Point2f q0 = midpoint(start, control);
  Point2f q1 = midpoint(end, control);
  Point2f mid = midpoint(q1, q0);
  float tm = (t0 + t1) * 0.5f;
  // The left half is rasterized before the right, which keeps the appended points in increasing t.
  rasterize_adaptive(start, q0, mid, depth + 1, t0, tm, tolerance, out);
  rasterize_adaptive(mid, q1, end, depth + 1, tm, t1, tolerance, out);
}

float QuadraticBezier::approximate_length() const {
  float length = 0.0f;
  Point2f previous = start;
  for (int i = 1; i <= 256; ++i) {
    float t = std::min(static_cast<float>(i) * (1.0f / 256.0f), 1.0f);
    float u = 1.0f - t;
    float tt = t * t;
    float uu = u * u;
    // The Bernstein weights are u², 2ut and t² for start, control and end.
    float ut2 = (u + u) * t;
    Point2f p(tt * end.x + (ut2 * control.x + uu * start.x),
              tt * end.y + (ut2 * control.y + uu * start.y));
    length += distance(previous, p);
    previous = p;
  }
  return length;
}

void QuadraticBezier::hash(Hasher& h) const {
  start.hash(h);
  end.hash(h);
  control.hash(h);
}

}  // namespace zanbrel
