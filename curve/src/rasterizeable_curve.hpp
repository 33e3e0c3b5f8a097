// The view through which path code turns a curved segment into a polyline.
#pragma once

#include <vector>

#include "linalg/src/point.hpp"

namespace zanbrel {

// One vertex of a rasterised segment and the curve parameter in [0, 1] at which it lies.
struct RasterizableCurvePoint {
  Point2f point;
  float t = 0.0f;

  friend bool operator==(const RasterizableCurvePoint&, const RasterizableCurvePoint&) = default;
};

class RasterizeableCurve {
 public:
  virtual ~RasterizeableCurve() = default;
  // Points ordered by t, from the start point (t = 0) to the end point (t = 1), no point
  // further than `tolerance` (in output units) from the curve; a degenerate curve gives only
  // its start point.
  virtual std::vector<RasterizableCurvePoint> rasterize(float tolerance) const = 0;
  virtual float approximate_length() const = 0;

 protected:
  RasterizeableCurve() = default;
  RasterizeableCurve(const RasterizeableCurve&) = default;
  RasterizeableCurve& operator=(const RasterizeableCurve&) = default;
};

}  // namespace zanbrel
