// CPU reduction of a decoded image that is larger than the device's maximum texture side: the
// image keeps its aspect ratio and is resampled bilinearly in single precision straight into
// the padded RGBA row layout the upload copies into a texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "color/src/icc/color_type.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// The reduced size. `exact_width` and `exact_height` are the unrounded single-precision products
// scale × side: the resampling divides by them minus 1, not by the truncated sizes minus 1.
struct ScaledSize {
  uint32_t width{};
  uint32_t height{};
  float exact_width{};
  float exact_height{};
};

// Largest size that keeps the aspect ratio with neither side above `max`. Single-precision
// rounding sometimes leaves the long side at max − 1 (16707 × 100 → 16383 × 98).
ScaledSize scaled_size(uint32_t width, uint32_t height, uint32_t max);

// Reduced rows ready for a buffer-to-texture copy; rows are `bytes_per_row` long (a multiple of
// 256) and zero after the pixels.
struct ScaledRows {
  uint32_t width{};
  uint32_t height{};
  uint32_t bytes_per_row{};
  std::vector<uint8_t> rows;
};

// `samples`: rows top to bottom without padding, 16-bit samples big-endian. `transparent`: the
// raw transparent colour, one grey value for Grayscale or R, G, B for RGB; empty when there is
// none (or too short for the colour type), ignored for the other colour types.
//
// Fails with InvalidInput for a zero side or a sample buffer shorter than width × height pixels,
// UnsupportedColorFormat "Palette" for palette images, and TextureTooLarge when a side of the
// reduced size would be 0 (one side more than `max` times the other).
Result<ScaledRows> rgba8unorm_scaled_to_texture(std::span<const uint8_t> samples, uint32_t width,
                                                uint32_t height, ColorType color_type,
                                                std::span<const uint16_t> transparent,
                                                uint32_t max);
// The same for 16-bit samples; output pixels are four half floats, little-endian.
Result<ScaledRows> rgbaf16_scaled_to_texture(std::span<const uint8_t> samples, uint32_t width,
                                             uint32_t height, ColorType color_type,
                                             std::span<const uint16_t> transparent, uint32_t max);

// `pixel_bytes` rounded up to a multiple of 256, or absent when that does not fit 32 bits.
std::optional<uint32_t> padded_bytes_per_row(uint64_t pixel_bytes);

}  // namespace zanbrel
