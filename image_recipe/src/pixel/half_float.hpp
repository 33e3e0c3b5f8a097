// IEEE 754 half-precision bit patterns widened to single precision (exact for every pattern).
#pragma once

#include <cstdint>

namespace zanbrel {

// Subnormals, infinities and NaNs included; a NaN keeps its sign and top payload bits.
float half_bits_to_float(uint16_t bits);

// Round to nearest, ties to even; overflow gives infinity.
uint16_t float_to_half_bits(float value);

}  // namespace zanbrel
