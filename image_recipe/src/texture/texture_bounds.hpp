// From the f32 boxes of render coordinates to the integer pixels a texture must hold.
#pragma once

#include <cstdint>

#include "linalg/src/bounds.hpp"

namespace zanbrel::texture {

// NaN becomes 0 and values beyond the i32 range the nearest limit; fractions are cut toward 0.
int32_t saturating_i32(float value);

// The pixels the box touches: each axis ordered, its low end floored and its high end ceiled,
// converted with saturating_i32 (a box given backwards yields the same pixels as forwards).
Bounds2i bounds2f_to_2i_for_texture(const Bounds2f& bounds);

}  // namespace zanbrel::texture
