#include "image_recipe/src/texture/texture_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zanbrel::texture {

int32_t saturating_i32(float value) {
  if (std::isnan(value)) return 0;
  // 2^31 is exactly representable; every float below it and at or above -2^31 fits.
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

namespace {

// One axis: a backwards pair is ordered before rounding so that its fractional ends round
// outward too (rounding first would cut off the pixels at both ends). A NaN end orders nothing
// and becomes 0; the integers are ordered once more for that case.
void axis_to_pixels(float lo, float hi, int32_t& out_lo, int32_t& out_hi) {
  if (hi < lo) std::swap(lo, hi);
  int32_t a = saturating_i32(std::floor(lo));
  int32_t b = saturating_i32(std::ceil(hi));
  out_lo = std::min(a, b);
  out_hi = std::max(a, b);
}

}  // namespace

Bounds2i bounds2f_to_2i_for_texture(const Bounds2f& bounds) {
  Bounds2i result;
  axis_to_pixels(bounds.min.x, bounds.max.x, result.min.x, result.max.x);
  axis_to_pixels(bounds.min.y, bounds.max.y, result.min.y, result.max.y);
  return result;
}

}  // namespace zanbrel::texture
