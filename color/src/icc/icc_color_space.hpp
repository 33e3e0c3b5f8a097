// The ICC colour-space signatures that a profile header names for its data and its PCS.
#pragma once

#include <cstdint>
#include <span>

#include "kit/src/error.hpp"

namespace zanbrel {

enum class ColorSpace : uint8_t { XYZ, Lab, Luv, YCbCr, Yxy, Rgb, Gray, Hsv, Hls, Cmyk, Cmy };

// The colour space of exactly four signature bytes ("RGB ", "XYZ ", ...), or UnknownColorSpace
// carrying the bytes as icc_text_shown shows them.
Result<ColorSpace> color_space_from_signature(std::span<const uint8_t> signature);

// The debug name: "XYZ", "Lab", "Luv", "YCbCr", "Yxy", "Rgb", "Gray", "Hsv", "Hls", "Cmyk", "Cmy".
const char* to_string(ColorSpace space);

}  // namespace zanbrel
