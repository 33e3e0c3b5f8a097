// Test helpers for passes on the software driver: small RGBA32Float inputs made from texel
// lists, RGBA16Float outputs read back as floats, and a comparison at half-float precision.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "image_recipe/tests/tiled_texels_support.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::testing {

using Color = std::array<float, 4>;

// An RGBA32Float texture of `width` x `height` whose texels are `texels`, row by row.
inline TiledTexture::SharedTexture texture_of(const Context& context, uint32_t width,
                                              uint32_t height, const std::vector<Color>& texels) {
  return float_texture(context, width, height, texels);
}

// The same as one tile at the origin with the identity transform.
inline TiledTexture raster(const Context& context, uint32_t width, uint32_t height,
                           const std::vector<Color>& texels) {
  return float_raster(context, width, height, texels);
}

// The RGBA16Float texels of the top-left `width` x `height` of layer 0 of the output (the pool
// may hand out a larger texture), row by row, after the render's work has run.
inline std::vector<Color> read_half_texels(const Context& context, const TiledTexture& output,
                                           uint32_t width, uint32_t height) {
  const gpu::Texture& texture = output.gpu_texture();
  auto bytes = gpu::read_texture_layer_blocking(context.device(), texture, 0);
  EXPECT_TRUE(bytes.has_value());
  std::vector<Color> texels;
  if (!bytes) return texels;
  const auto* halves = reinterpret_cast<const uint16_t*>(bytes->data());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = (size_t{y} * texture.width() + x) * 4;
      texels.push_back({half_bits_to_float(halves[i]), half_bits_to_float(halves[i + 1]),
                        half_bits_to_float(halves[i + 2]), half_bits_to_float(halves[i + 3])});
    }
  }
  return texels;
}

// Half floats keep about three decimal digits.
inline void expect_near_color(const Color& got, const Color& want, const std::string& where) {
  for (size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(got[c], want[c], 2e-3f * std::max(1.0f, std::fabs(want[c])))
        << where << " channel " << c;
  }
}

// Every texel against its wanted value; the lists must be as long.
inline void expect_texels(const std::vector<Color>& got, const std::vector<Color>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    expect_near_color(got[i], want[i], fmt::format("texel {}", i));
}

}  // namespace zanbrel::testing
