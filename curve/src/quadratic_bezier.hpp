// The quadratic Bezier path segment and its adaptive flattening.
#pragma once

#include <cstdint>
#include <vector>

#include "curve/src/rasterizeable_curve.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

class QuadraticBezier final : public RasterizeableCurve {
 public:
  QuadraticBezier() = default;
  QuadraticBezier(Point2f start, Point2f end, Point2f control)
      : start(start), end(end), control(control) {}

  std::vector<RasterizableCurvePoint> rasterize(float tolerance) const override;
  // The polyline through the curve at t = 0, 1/256, ..., 1.
  float approximate_length() const override;
  // start x, start y, end x, end y, control x, control y.
  void hash(Hasher& h) const;

  // Appends the points after `start` of the piece on [t0, t1], halving it until the control
  // point lies within `tolerance` of the chord or `depth` reaches 32. A piece whose flatness
  // cannot be measured (a non-finite coordinate, or one so large that the measure overflows)
  // is taken as flat.
  static void rasterize_adaptive(Point2f start, Point2f control, Point2f end, uint32_t depth,
                                 float t0, float t1, float tolerance,
                                 std::vector<RasterizableCurvePoint>& out);

  Point2f start;
  Point2f end;
  Point2f control;
};

}  // namespace zanbrel
