// What the upload does on the CPU with decoded samples (palette and low-bit grey expansion, RGBA
// rows), run by the image decoders' fuzz drivers on what decodes, so that a decoder result that
// disagrees with its own sizes reads past a buffer here.
#pragma once

#include <optional>
#include <span>

#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "image_recipe/src/texture/upload.hpp"

namespace zanbrel::fuzz {

// Larger images are only decoded: converting them would slow every run down for no new paths.
inline constexpr uint64_t kMaxConvertedPixels = uint64_t(1) << 20;

inline void convert_for_upload(const DecodedSamples& s) {
  if (uint64_t{s.width} * s.height > kMaxConvertedPixels) return;
  std::optional<std::span<const uint8_t>> transparency;
  if (s.transparency) transparency = *s.transparency;
  const bool low = s.bit_depth == 1 || s.bit_depth == 2 || s.bit_depth == 4;
  if (s.color_type == ColorType::Palette) {
    if (s.palette) {
      (void)expand_palette(s.bytes, s.width, s.height, s.bit_depth, *s.palette, transparency);
    }
  } else if (s.color_type == ColorType::Grayscale && low) {
    (void)expand_low_bit_grey(s.bytes, s.width, s.height, s.bit_depth, transparency);
  } else if (s.bit_depth == 8) {
    (void)rgba8unorm_rows(s.bytes, s.width, s.height, s.color_type, transparency);
  } else if (s.bit_depth == 16) {
    (void)rgbaf16_rows(s.bytes, s.width, s.height, s.color_type, transparency);
  }
}

}  // namespace zanbrel::fuzz
