// PNG files encoded from GPU textures a strip at a time: the same bytes as the file of a whole
// readback, whatever the strips and bands, and nothing written when the texture is refused.
#include "image_recipe/src/png/png_from_gpu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/src/format.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

class PngFromGpu : public testing::GpuContextSuite {};

// Channels of hashed values; float ones reach past [0, 1] on both sides, so that clamping is
// part of what the two encoders must agree on.
Result<TextureHandle> hashed_texture(const Context& context, TextureFormat format, uint32_t width,
                                     uint32_t height) {
  const uint32_t channel_bytes = readback_layout(format, 1, 1).bytes_per_pixel / 4;
  const uint32_t padded = gpu::padded_bytes_per_row(width * 4 * channel_bytes);
  std::vector<uint8_t> rows(size_t(padded) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t i = 0; i < width * 4; ++i) {
      const uint32_t h = (y * 7919u + i) * 2654435761u;
      uint8_t* at = rows.data() + size_t(y) * padded + size_t(i) * channel_bytes;
      const float value = float(h >> 20) / 3000.0f - 0.1f;
      if (format == TextureFormat::RGBA8Unorm) {
        at[0] = uint8_t(h >> 24);
      } else if (format == TextureFormat::RGBA16Float) {
        const uint16_t half = float_to_half_bits(value);
        at[0] = uint8_t(half & 0xFF);
        at[1] = uint8_t(half >> 8);
      } else {
        std::memcpy(at, &value, 4);
      }
    }
  }
  return generate_texture(context, rows, format, width, height, padded);
}

TEST_F(PngFromGpu, StripsGiveTheBytesOfTheWholeReadbacksFile) {
  ASSERT_NE(context_, nullptr);
  struct Case {
    TextureFormat format;
    uint32_t width;
    uint32_t height;
    uint64_t strip_bytes;
  };
  // 64 half-float pixels make file rows of 512 bytes, so bands of 1024 rows: three bands here.
  const Case cases[] = {
      {TextureFormat::RGBA16Float, 64, 2500, kReadbackStripBytes},  // one strip
      {TextureFormat::RGBA16Float, 64, 2500, 512 * 1100},           // a band and its row above
      {TextureFormat::RGBA16Float, 64, 2500, 512 * 100},            // bands read in pieces
      {TextureFormat::RGBA16Float, 64, 2500, 512 * 2049},           // two bands, then one
      {TextureFormat::RGBA8Unorm, 300, 900, 1280 * 450},            // 8-bit rows, padded
      {TextureFormat::RGBA32Float, 5, 3, 1},                        // a row at a time
  };
  const PngColorInfo info{};
  for (const Case& c : cases) {
    auto texture = hashed_texture(*context_, c.format, c.width, c.height);
    ASSERT_TRUE(texture) << texture.error().message();
    auto whole = block_on(cpu_texture_from_gpu(*context_, texture->texture()));
    ASSERT_TRUE(whole) << whole.error().message();
    std::vector<uint8_t> expected;
    ASSERT_TRUE(write_png(expected, info, *whole));

    std::vector<uint8_t> streamed = {1, 2, 3};  // appended to, as write_png appends
    auto written =
        block_on(write_png_from_gpu(streamed, info, *context_, texture->texture(), c.strip_bytes));
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_EQ(streamed.size(), expected.size() + 3) << c.width << "x" << c.height;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), streamed.begin() + 3))
        << c.width << "x" << c.height << " in strips of " << c.strip_bytes << " bytes";
  }
}

TEST_F(PngFromGpu, ARefusedTextureWritesNothing) {
  ASSERT_NE(context_, nullptr);
  auto layered = context_->get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 4, 4, 2});
  ASSERT_TRUE(layered) << layered.error().message();
  std::vector<uint8_t> out = {7, 8};
  auto written = block_on(write_png_from_gpu(out, PngColorInfo{}, *context_, layered->texture()));
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is<errors::InvalidInput>()) << written.error().message();
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 8}));
}

}  // namespace
}  // namespace zanbrel
