// The colour type of decoded image pixel data, as image decoders report it.
#pragma once

#include <cstdint>

namespace zanbrel {

enum class ColorType : uint8_t { Grayscale, RGB, Palette, GrayscaleAlpha, RGBAlpha, CMYK };

// "Grayscale", "RGB", "Palette", "Grayscale Alpha", "RGB Alpha" or "CMYK", for messages.
const char* to_string(ColorType type);

}  // namespace zanbrel
