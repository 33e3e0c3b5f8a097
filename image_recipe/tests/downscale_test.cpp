// CPU reduction of oversized images: the reduced size with its single-precision rounding, the
// bilinear resampling and its exact copies, transparency as alpha, the padded row layout of
// both output formats, and the refusal of inputs that cannot be reduced.
#include "image_recipe/src/texture/downscale.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

TEST(DownscaleSize, KeepsAspectRatioWithSinglePrecisionRounding) {
  struct Case {
    uint32_t width, height, max, new_width, new_height;
  };
  const Case cases[] = {
      {20000, 10000, 16384, 16384, 8192},
      {16707, 100, 16384, 16383, 98},
      {100, 16707, 16384, 98, 16383},
      {8437, 10, 8192, 8191, 9},
      {5, 5, 4, 4, 4},
      {100000, 1, 16384, 16384, 0},
  };
  for (const Case& c : cases) {
    const ScaledSize size = scaled_size(c.width, c.height, c.max);
    EXPECT_EQ(size.width, c.new_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.new_height) << c.width << "x" << c.height;
  }
  EXPECT_EQ(scaled_size(20000, 10000, 16384).exact_width, 16384.0f);
  EXPECT_LT(scaled_size(16707, 100, 16384).exact_width, 16384.0f);
}

// Five columns 0, 30, 60, 90, 120 repeated on five rows, reduced to 4 × 4: the columns land on
// source positions 0, 5/3, 10/3 and 5 (clamped to 4).
std::vector<uint8_t> grey_ramp() {
  std::vector<uint8_t> samples;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) samples.push_back(uint8_t(30 * x));
  return samples;
}

TEST(Downscale, EightBitGreyBlendsBilinearlyAndCopiesExactHits) {
  const auto rows = rgba8unorm_scaled_to_texture(grey_ramp(), 5, 5, ColorType::Grayscale, {}, 4);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  EXPECT_EQ(rows->width, 4u);
  EXPECT_EQ(rows->height, 4u);
  EXPECT_EQ(rows->bytes_per_row, 256u);
  ASSERT_EQ(rows->rows.size(), 4u * 256u);
  const uint8_t expected[] = {0, 50, 100, 120};
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t* p = rows->rows.data() + y * 256 + x * 4;
      EXPECT_EQ(p[0], expected[x]) << x << "," << y;
      EXPECT_EQ(p[1], expected[x]);
      EXPECT_EQ(p[2], expected[x]);
      EXPECT_EQ(p[3], 255);
    }
    for (uint32_t i = 16; i < 256; ++i) ASSERT_EQ(rows->rows[y * 256 + i], 0) << "padding";
  }
}

TEST(Downscale, TransparentGreyBecomesAlphaThatBlendsWithNeighbours) {
  const uint16_t transparent[] = {30};
  const auto rows =
      rgba8unorm_scaled_to_texture(grey_ramp(), 5, 5, ColorType::Grayscale, transparent, 4);
  ASSERT_TRUE(rows.has_value());
  // Column 1 sits two thirds of the way from the transparent source column 1 to column 2.
  EXPECT_EQ(rows->rows[3], 255);
  EXPECT_EQ(rows->rows[4 + 3], 170);
  EXPECT_EQ(rows->rows[8 + 3], 255);
}

TEST(Downscale, RgbTransparencyNeedsAllThreeChannelsAndSingleRowsDoNotBlend) {
  // 4 × 2 RGB reduced with max 2: one output row (0 ÷ 0 row position → source row 0) and
  // columns at source 0 and 3.
  const std::vector<uint8_t> samples = {1, 2, 3, 9, 9, 9, 9, 9, 9, 1, 2, 4,
                                        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  const uint16_t transparent[] = {1, 2, 3};
  const auto rows = rgba8unorm_scaled_to_texture(samples, 4, 2, ColorType::RGB, transparent, 2);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->width, 2u);
  ASSERT_EQ(rows->height, 1u);
  const std::vector<uint8_t> first(rows->rows.begin(), rows->rows.begin() + 8);
  EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 3, 0, 1, 2, 4, 255}));
}

TEST(Downscale, SixteenBitSamplesBecomeLittleEndianHalfFloats) {
  // 2 × 2 grey-alpha, big-endian; each row (0xFFFF, 0x8000) then (0, 0xFFFF). With max 1 both
  // positions are 0 ÷ 0, so the one output pixel is source (0, 0) unblended.
  const std::vector<uint8_t> samples = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  const auto reduced = rgbaf16_scaled_to_texture(samples, 2, 2, ColorType::GrayscaleAlpha, {}, 1);
  ASSERT_TRUE(reduced.has_value()) << reduced.error().message();
  EXPECT_EQ(reduced->width, 1u);
  EXPECT_EQ(reduced->height, 1u);
  EXPECT_EQ(reduced->bytes_per_row, 256u);
  // 65535 gives 1.0 (0x3C00); 0x8000 / 65535 is 0.5000076, nearer 0.5 (0x3800) than the next half.
  const std::vector<uint8_t> pixel(reduced->rows.begin(), reduced->rows.begin() + 8);
  EXPECT_EQ(pixel, (std::vector<uint8_t>{0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x38}));
}

TEST(Downscale, RefusesInputsThatCannotBeReduced) {
  const std::vector<uint8_t> four(4, 0);
  const std::vector<uint8_t> eight(8, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> samples;
    uint32_t width, height;
    ColorType type;
    uint32_t max;
    size_t position;
  };
  const Case cases[] = {
      {"zero width", four, 0, 4, ColorType::Grayscale, 2, kErrorPosition<errors::InvalidInput>},
      {"zero height", four, 4, 0, ColorType::Grayscale, 2, kErrorPosition<errors::InvalidInput>},
      {"short samples", four, 2, 2, ColorType::RGB, 1, kErrorPosition<errors::InvalidInput>},
      {"palette", four, 2, 2, ColorType::Palette, 1,
       kErrorPosition<errors::UnsupportedColorFormat>},
      {"side truncates to zero", eight, 4, 1, ColorType::Grayscale, 2,
       kErrorPosition<errors::TextureTooLarge>},
      // 2^31 × 2^30 pixels of 8 bytes (16-bit RGBA) is 2^64 bytes: zero once wrapped.
      {"size product wraps", four, 0x80000000u, 0x40000000u, ColorType::RGBAlpha, 16384,
       kErrorPosition<errors::InvalidInput>},
  };
  for (const Case& c : cases) {
    for (bool sixteen : {false, true}) {
      const auto rows =
          sixteen ? rgbaf16_scaled_to_texture(c.samples, c.width, c.height, c.type, {}, c.max)
                  : rgba8unorm_scaled_to_texture(c.samples, c.width, c.height, c.type, {}, c.max);
      ASSERT_FALSE(rows.has_value()) << c.name;
      EXPECT_EQ(rows.error().position(), c.position) << c.name << " " << rows.error().message();
    }
  }
}

}  // namespace
}  // namespace zanbrel
