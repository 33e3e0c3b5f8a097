// Colour lookup tables as RGBA32Float textures that a shader reads with one texel load per grid
// point: three-input tables (N^2 x N texels) and four-input tables (N^2 x N^2 texels).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gpu/src/device.hpp"
#include "gpu/src/texture.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

using ClutEntry = std::array<float, 3>;

// The bytes of one queue write: `height` rows of `width` texels (r, g, b, 0) as little-endian
// f32, each row padded with zeros to `bytes_per_row`, the smallest multiple of 256 that holds it.
struct ClutStaging {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
  std::vector<std::byte> bytes;
};

// Three inputs: entry r*N^2 + g*N + b lands at column g*N + b of row r. Needs N >= 1 and at least
// N^3 entries (InvalidInput otherwise); entries beyond N^3 are not used.
Result<ClutStaging> make_clut_staging(uint32_t grid_size, std::span<const ClutEntry> entries);
// Four inputs: entry c*N^3 + m*N^2 + y*N + k lands at column y*N + k of row c*N + m. Needs N >= 1
// and at least N^4 entries.
Result<ClutStaging> make_clut4_channel_to_3_channel_staging(uint32_t grid_size,
                                                            std::span<const ClutEntry> entries);

// The staging above written into a new texture labelled "CLUT Data Texture" or "4 Channel CLUT Data
// Texture" (RGBA32Float, usages copy destination and texture binding). A side beyond the device's
// largest 2-D texture fails with TextureTooLarge before anything is created.
Result<gpu::Texture> make_clut_texture(const gpu::Device& device, uint32_t grid_size,
                                       std::span<const ClutEntry> entries);
Result<gpu::Texture> make_clut4_channel_to_3_channel_texture(const gpu::Device& device,
                                                             uint32_t grid_size,
                                                             std::span<const ClutEntry> entries);

}  // namespace zanbrel
