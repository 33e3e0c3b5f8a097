// The pixel formats JPEG files decode to, named as errors display them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "color/src/icc/color_type.hpp"

namespace zanbrel {

struct JpegPixelFormat {
  std::string_view name;  // "L8", "L16", "RGB24" or "CMYK32"
  ColorType color_type{};
  uint8_t bit_depth{};   // of the decoded samples: 8, or 16 for "L16"
  uint8_t components{};  // samples per pixel

  uint64_t bytes_per_pixel() const { return uint64_t(components) * (bit_depth / 8); }
};

// One component of up to 8 bits is "L8", of more "L16"; three are "RGB24" and four "CMYK32"
// (only at 8 bits); anything else has no format.
inline std::optional<JpegPixelFormat> jpeg_pixel_format(int components, int precision) {
  if (components == 1)
    return precision <= 8 ? JpegPixelFormat{"L8", ColorType::Grayscale, 8, 1}
                          : JpegPixelFormat{"L16", ColorType::Grayscale, 16, 1};
  if (precision > 8) return std::nullopt;
  if (components == 3) return JpegPixelFormat{"RGB24", ColorType::RGB, 8, 3};
  if (components == 4) return JpegPixelFormat{"CMYK32", ColorType::CMYK, 8, 4};
  return std::nullopt;
}

}  // namespace zanbrel
