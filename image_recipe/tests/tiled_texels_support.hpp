// Test helpers for passes over tiled textures: small float textures with given texels, and the
// texels of a pass's output read back after its render has run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/texture/tiled_texture.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::testing {

using Texel = std::array<float, 4>;

// A pooled RGBA32Float render texture of `width` x `height` holding `texels`, row by row.
inline TiledTexture::SharedTexture float_texture(const Context& context, uint32_t width,
                                                 uint32_t height,
                                                 const std::vector<Texel>& texels) {
  auto handle = context.get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA32Float, width, height, 1});
  EXPECT_TRUE(handle.has_value());
  auto texture = std::make_shared<const TextureHandle>(std::move(*handle));
  auto written = context.queue().write_texture(
      texture->texture(), {}, std::as_bytes(std::span(texels)),
      gpu::BufferLayout{0, width * 16, height}, gpu::Extent{width, height, 1});
  EXPECT_TRUE(written.has_value());
  return texture;
}

// The same as one tile at the origin, read through the identity transform.
inline TiledTexture float_raster(const Context& context, uint32_t width, uint32_t height,
                                 const std::vector<Texel>& texels) {
  auto tiled = TiledTexture::new_for_raster_image(
      context, float_texture(context, width, height, texels), Transform2::identity());
  EXPECT_TRUE(tiled.has_value());
  return std::move(*tiled);
}

// The top-left `width` x `height` texels of layer 0 (the pool may hand out a larger texture),
// row by row; RGBA16Float and RGBA32Float textures.
inline std::vector<Texel> read_texels(const Context& context, const gpu::Texture& texture,
                                      uint32_t width, uint32_t height) {
  auto bytes = gpu::read_texture_layer_blocking(context.device(), texture, 0);
  EXPECT_TRUE(bytes.has_value());
  std::vector<Texel> texels;
  if (!bytes) return texels;
  const bool half = texture.format() == gpu::TextureFormat::RGBA16Float;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = (size_t{y} * texture.width() + x) * 4;
      Texel t;
      for (size_t c = 0; c < 4; ++c) {
        if (half) {
          uint16_t bits;
          std::memcpy(&bits, bytes->data() + (i + c) * 2, 2);
          t[c] = half_bits_to_float(bits);
        } else {
          std::memcpy(&t[c], bytes->data() + (i + c) * 4, 4);
        }
      }
      texels.push_back(t);
    }
  }
  return texels;
}

}  // namespace zanbrel::testing
