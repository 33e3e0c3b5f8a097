// The computations behind the measure node kinds: distances between points and the value of a
// tone curve. Single precision throughout, with no rescaling against overflow or underflow.
#pragma once

#include "curve/src/curve_type.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel::measure {

// sqrt(dx*dx + dy*dy) with every step rounded to single precision.
float distance(const Point2f& lhs, const Point2f& rhs);
// The same from wrapping 32-bit differences, each rounded to the nearest float before squaring.
float distance(const Point2i& lhs, const Point2i& rhs);

// The curve's value at `input`, neither clamped; path segments fail with CurveNotMonotonic.
Result<float> curve_value(const CurveType& curve, float input);

}  // namespace zanbrel::measure
