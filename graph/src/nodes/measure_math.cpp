// The distance and curve-value computations behind the measure kinds.
#include "graph/src/nodes/measure_math.hpp"

#include <cmath>

namespace zanbrel::measure {

namespace {

float hypotenuse(float dx, float dy) {
  // Each square is rounded before the sum. A difference of (3, 4) gives 9 + 16 and a distance of
  // 5.
  const float dxx = dx * dx;
  const float dyy = dy * dy;
  return std::sqrt(dxx + dyy);
}

}  // namespace

float distance(const Point2f& lhs, const Point2f& rhs) {
  const Vector2f d = lhs - rhs;
  return hypotenuse(d.x, d.y);
}

float distance(const Point2i& lhs, const Point2i& rhs) {
  // The integer difference is formed before conversion, then each component is rounded to the
  // nearest float.
  const Vector2i d = lhs - rhs;
  return hypotenuse(static_cast<float>(d.x), static_cast<float>(d.y));
}

Result<float> curve_value(const CurveType& curve, float input) {
  const MonotonicCurve* monotonic = ZB_TRY(curve.as_monotonic());
  return monotonic->evaluate(input);
}

}  // namespace zanbrel::measure
