// The computations behind the geometry node kinds: points, vectors and bounds from components,
// vector arithmetic, normalisation and transform composition.
//
// Every float operation is one IEEE single-precision rounding in the order written here, so the
// results (including NaNs, infinities and signed zeros) are the same on every machine. Integer
// sums wrap instead of overflowing.
#pragma once

#include <cstdint>

#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel::geometry {

// The vector divided by its unscaled length, with no zero guard: a zero vector gives NaNs, a
// squared length that underflows gives infinities and one that overflows gives zeros.
Vector2f normalized(const Vector2f& v);
// The same with the squared length grouped as (x*x + y*y) + z*z.
Vector3f normalized(const Vector3f& v);

// Each component rounded to the nearest float, ties to even.
Vector2f to_float(const Vector2i& v);

// The box spanned by (x, y) and (x + width, y + height), each axis ordered. A NaN size leaves both
// coordinates of that axis at the origin coordinate.
Bounds2f bounds_from_x_y_width_height(float x, float y, float width, float height);
// The same with integer sums that wrap before the ordering.
Bounds2i bounds_from_x_y_width_height(int32_t x, int32_t y, int32_t width, int32_t height);

// `transform` first, then the rotation by `angle` radians (+x turns towards +y).
Transform2 rotated_after(const Transform2& transform, float angle);
// `transform` first, then the scale by `scale`; the stored inverse takes 1/sx and 1/sy as they
// come, infinite for a zero factor.
Transform2 scaled_after(const Transform2& transform, const Vector2f& scale);
// `transform` first, then the translation by `translation`.
Transform2 translated_after(const Transform2& transform, const Vector2f& translation);

}  // namespace zanbrel::geometry
