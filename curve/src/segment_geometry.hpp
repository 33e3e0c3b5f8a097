// Small single-precision helpers shared by the path-segment curves.
#pragma once

#include <math.h>

#include <cstdint>

#include "linalg/src/point.hpp"

namespace zanbrel::segment_geometry {

// The single-precision machine epsilon: the smallest tolerance and the "same point" distance.
inline constexpr float kEpsilon = 1.1920929e-7f;
// Subdivision stops here whatever the flatness: at most 2^32 pieces per segment.
inline constexpr uint32_t kMaxDepth = 32;

inline float distance(const Point2f& a, const Point2f& b) { return (a - b).length(); }

inline Point2f midpoint(const Point2f& a, const Point2f& b) {
  return Point2f((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// The tolerance raised to at least epsilon; NaN becomes epsilon.
inline float usable_tolerance(float tolerance) {
  return tolerance >= kEpsilon ? tolerance : kEpsilon;
}

// Distance of p from the line through `from` and `to`, whose length is `chord` (> 0).
inline float distance_from_chord(const Point2f& p, const Point2f& from, const Point2f& to,
                                 float chord) {
  float cross = (p.x - from.x) * (to.y - from.y) - (p.y - from.y) * (to.x - from.x);
  return fabsf(cross) / chord;
}

}  // namespace zanbrel::segment_geometry
