// The straight path segment.
#pragma once

#include <vector>

#include "curve/src/rasterizeable_curve.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

class Line final : public RasterizeableCurve {
 public:
  Line() = default;
  Line(Point2f start, Point2f end) : start(start), end(end) {}

  // Always the two end points, whatever the tolerance.
  std::vector<RasterizableCurvePoint> rasterize(float tolerance) const override;
  float approximate_length() const override;
  // start x, start y, end x, end y.
  void hash(Hasher& h) const;

  Point2f start;
  Point2f end;
};

}  // namespace zanbrel
