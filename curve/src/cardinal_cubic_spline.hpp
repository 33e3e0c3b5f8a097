// One segment of a cardinal spline, with tangents taken from its neighbouring points.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "curve/src/rasterizeable_curve.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

// Runs from `start` to `end`. A missing neighbour is replaced by the reflection of the far end
// point; tension 0 gives the Catmull-Rom spline, tension 1 zero tangents.
class CardinalCubicSpline final : public RasterizeableCurve {
 public:
  CardinalCubicSpline() = default;
  CardinalCubicSpline(std::optional<Point2f> previous, Point2f start, float start_tension,
                      Point2f end, float end_tension, std::optional<Point2f> next)
      : previous(previous),
        start(start),
        start_tension(start_tension),
        end(end),
        end_tension(end_tension),
        next(next) {}

  std::vector<RasterizableCurvePoint> rasterize(float tolerance) const override;
  // The polyline through the curve at s = 0, 1/256, ..., 1.
  float approximate_length() const override;
  // Presence of `previous` (8 bytes) and its point, start, start tension, end, end tension,
  // presence of `next` (8 bytes) and its point.
  void hash(Hasher& h) const;

  // Appends the points after b0 of the cubic Bezier piece (b0, b1, b2, b3) on [t0, t1], halving
  // it until both inner control points lie within `tolerance` of the chord or `depth` reaches
  // 32. A piece whose flatness cannot be measured is taken as flat.
  static void rasterize_adaptive(Point2f b0, Point2f b1, Point2f b2, Point2f b3, uint32_t depth,
                                 float t0, float t1, float tolerance,
                                 std::vector<RasterizableCurvePoint>& out);

  std::optional<Point2f> previous;
  Point2f start;
  float start_tension = 0.0f;
  Point2f end;
  float end_tension = 0.0f;
  std::optional<Point2f> next;

 private:
  // The tangents at start and end.
  Vector2f start_tangent() const;
  Vector2f end_tangent() const;
};

}  // namespace zanbrel
