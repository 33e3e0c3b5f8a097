// The geometry computations behind the point, vector, bounds and transform kinds.
#include "graph/src/nodes/geometry_math.hpp"

#include <algorithm>
#include <cmath>

namespace zanbrel::geometry {

// Each square is rounded to float before the sum. For (3, 4) the squares are 9 and 16, the length
// is 5 and the result is (0.6, 0.8).
Vector2f normalized(const Vector2f& v) {
  const float xx = v.x * v.x;
  const float yy = v.y * v.y;
  const float length = std::sqrt(xx + yy);
  return {v.x / length, v.y / length};
}

Vector3f normalized(const Vector3f& v) {
  const float xx = v.x * v.x;
  const float yy = v.y * v.y;
  const float zz = v.z * v.z;
  // The grouping (xx + yy) + zz fixes the rounding order, so regrouping the sum can change the
  // last bit of the length.
  const float length = std::sqrt((xx + yy) + zz);
  return {v.x / length, v.y / length, v.z / length};
}

Vector2f to_float(const Vector2i& v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

Bounds2f bounds_from_x_y_width_height(float x, float y, float width, float height) {
  // Only the bounds of the Bounds2fWrapped built from the four values are kept.
  return Bounds2fWrapped(x, y, width, height).bounds;
}

Bounds2i bounds_from_x_y_width_height(int32_t x, int32_t y, int32_t width, int32_t height) {
  // For x = 5 and width = -3, far.x is 2, so the x span is ordered as [2, 5].
  const Point2i far = Point2i{x, y} + Vector2i{width, height};
  return {{std::min(x, far.x), std::min(y, far.y)}, {std::max(x, far.x), std::max(y, far.y)}};
}

Transform2 rotated_after(const Transform2& transform, float angle) {
  // The rotation is the left factor of mul, so it applies after `transform`.
  return mul(Transform2::rotation(angle), transform);
}

Transform2 scaled_after(const Transform2& transform, const Vector2f& scale) {
  return mul(Transform2::scale(scale.x, scale.y), transform);
}

Transform2 translated_after(const Transform2& transform, const Vector2f& translation) {
  return mul(Transform2::translation(translation.x, translation.y), transform);
}

}  // namespace zanbrel::geometry
