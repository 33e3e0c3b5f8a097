// Float to fixed-point conversions, single precision throughout.
#include "foundation/src/fixed_point.hpp"

#include <cmath>

namespace zanbrel {
namespace {

// Rounds half away from zero and saturates to [0, 65535]; the comparisons come before the cast
// because converting an out-of-range float to an integer is undefined.
uint16_t round_to_u16(float scaled) {
  if (std::isnan(scaled)) return 0;
  const float rounded = std::round(scaled);
  if (rounded <= 0.0f) return 0;
  if (rounded >= 65535.0f) return 65535;
  return static_cast<uint16_t>(rounded);
}

}  // namespace

uint16_t float_unit_to_u16(float x) {
  if (std::isnan(x)) return 0;
  const float clamped = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return round_to_u16(clamped * 65535.0f);
}

uint16_t float_to_u8_fixed_8(float x) { return round_to_u16(x * 256.0f); }

}  // namespace zanbrel
