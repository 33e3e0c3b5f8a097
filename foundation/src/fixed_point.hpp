// Float to fixed-point conversions used when curves are stored as 16-bit tables.
#pragma once

#include <cstdint>

namespace zanbrel {

// x clamped to [0, 1], times 65535, rounded half away from zero; NaN gives 0.
uint16_t float_unit_to_u16(float x);

// u8.8 fixed point (high byte integer part, low byte 256ths): x times 256 rounded half away
// from zero, clamped to [0, 65535]; NaN and negative values give 0.
uint16_t float_to_u8_fixed_8(float x);

}  // namespace zanbrel
