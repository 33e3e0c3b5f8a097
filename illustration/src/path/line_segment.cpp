/*
 * Flattens one curve into straight pieces that carry the pen state along the curve.
 * rasterize_curve samples the curve at a tolerance of 0.2 / scale and builds a PathPoint for each
 * sample, with time and pen attributes blended by that sample's parameter t. It joins each pair of
 * consecutive samples with LineSegment::between, which derives the direction and normal. The
 * caller's segment index and count decide which pieces carry the cap flags.
 */
#include "illustration/src/path/line_segment.hpp"

#include <cmath>

namespace zanbrel {
namespace {

std::optional<float> interpolated(std::optional<float> a, std::optional<float> b, float t) {
  if (!a || !b) return std::nullopt;
  return *b * t + *a * (1.0f - t);
}

}  // namespace

LineSegment LineSegment::between(const PathPoint& start, const PathPoint& end) {
  LineSegment out;
  const float dx = end.position.x - start.position.x;
  const float dy = end.position.y - start.position.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The length guard keeps a zero-length piece, such as a lone point's dot, from dividing by zero.
  out.direction = length > 1e-6f ? Vector2f(dx / length, dy / length) : Vector2f(1.0f, 0.0f);
  out.normal = Vector2f(-out.direction.y, out.direction.x);
  out.start = start;
  out.end = end;
  return out;
}

void rasterize_curve(const RasterizeableCurve& curve, const PathPoint& a, const PathPoint& b,
                     size_t segment_index, size_t segment_count, float scale,
                     std::vector<LineSegment>& out) {
  const std::vector<RasterizableCurvePoint> curve_points = curve.rasterize(0.2f / scale);
  if (curve_points.size() < 2) return;
  std::optional<PathPoint> previous;
  for (size_t k = 0; k < curve_points.size(); ++k) {
    const float t = curve_points[k].t;
    PathPoint p;
    p.position = curve_points[k].point;
    p.time = b.time * t + a.time * (1.0f - t);
    p.pressure = interpolated(a.pressure, b.pressure, t);
    p.azimuth_angle = interpolated(a.azimuth_angle, b.azimuth_angle, t);
    p.altitude_angle = interpolated(a.altitude_angle, b.altitude_angle, t);
    if (previous) {
      LineSegment piece = LineSegment::between(*previous, p);
      piece.segment_index = segment_index;
      // The first piece pairs samples 0 and 1, so it is found at k == 1, not k == 0.
      piece.is_first = segment_index == 0 && k == 1;
      piece.is_last = segment_index + 1 == segment_count && k + 1 == curve_points.size();
      out.push_back(piece);
    }
    previous = p;
  }
}

}  // namespace zanbrel
