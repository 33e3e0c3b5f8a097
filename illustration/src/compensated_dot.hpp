// The dot product used where a turn's angle decides geometry (spline reversals, stroke
// mitres): the rounding error of the second product is added back, so directions that are
// nearly opposite or nearly square are not misjudged.
#pragma once

#include <cmath>

#include "linalg/src/vector.hpp"

namespace zanbrel {

inline float compensated_dot(Vector2f a, Vector2f b) {
  const float p = a.y * b.y;
  return std::fma(a.x, b.x, p) + std::fma(a.y, b.y, -p);
}

}  // namespace zanbrel
