// The kind of colour value a colour profile describes.
#pragma once

#include <cstdint>

namespace zanbrel {

// Numbered from 0 in this order; CMYK only comes from ICC profiles of CMYK or CMY data.
enum class ColorProfileType : uint8_t { RGBA, OkLabA, XYZA, LMSA, CMYK };

// "RGBA", "OkLabA", "XYZA", "LMSA" or "CMYK".
const char* to_string(ColorProfileType type);

}  // namespace zanbrel
