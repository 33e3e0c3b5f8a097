// Pixel types: file byte order, RGBA views, rounding back to 16 bits, and CPU texture access.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Serializes one pixel into an empty vector and checks the byte count against the type's kBytes,
// so every byte comparison below also checks the size.
template <class P>
std::vector<uint8_t> bytes_of(const P& p) {
  std::vector<uint8_t> out;
  p.write_bytes(out);
  EXPECT_EQ(out.size(), P::kBytes);
  return out;
}

// Multi-byte channels are written high byte first, and channels in their declared order: 0x0102
// becomes 1 then 2.
TEST(PixelTypes, WriteBytesIsBigEndianInChannelOrder) {
  EXPECT_EQ(bytes_of(PixelR8{7}), (std::vector<uint8_t>{7}));
  EXPECT_EQ(bytes_of(PixelRGBU8{{1, 2, 3}}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(bytes_of(PixelRGBU16{{0x0102, 0x0304, 0x0506}}),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(bytes_of(PixelRGBAU8{{9, 8, 7, 6}}), (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(bytes_of(PixelRGBAU16{{0x1234, 0, 0xFFFF, 1}}),
            (std::vector<uint8_t>{0x12, 0x34, 0, 0, 0xFF, 0xFF, 0, 1}));
  EXPECT_EQ(bytes_of(PixelRGBAF16{{0x3C00, 0, 0, 0xBC00}}),
            (std::vector<uint8_t>{0x3C, 0, 0, 0, 0, 0, 0xBC, 0}));
  // Single-precision 1.0 has the bit pattern 0x3F800000, so big-endian it starts 0x3F 0x80; the
  // rest of that float and the three zero channels are zero bytes, 16 in all.
  std::vector<uint8_t> one_then_zeros(16, 0);
  one_then_zeros[0] = 0x3F;
  one_then_zeros[1] = 0x80;
  EXPECT_EQ(bytes_of(PixelRGBAF32{{1.0f, 0, 0, 0}}), one_then_zeros);
}

TEST(PixelTypes, ToRgbaDividesIntegersAndKeepsFloats) {
  // Integer channels are divided by the channel maximum, so 51 / 255 gives 0.2; a type without
  // alpha reports alpha 1.0.
  EXPECT_EQ(PixelR8{51}.to_rgba(), (Rgba{0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_EQ((PixelRGBU16{{65535, 0, 32768}}.to_rgba()),
            (Rgba{1.0f, 0.0f, 32768.0f / 65535.0f, 1.0f}));
  // Dividing by 65535 rather than 65536 puts 32768 just above one half.
  EXPECT_FLOAT_EQ((PixelRGBU16{{0, 0, 32768}}.to_rgba()[2]), 0.50000763f);
  EXPECT_EQ((PixelRGBAU8{{255, 0, 0, 51}}.to_rgba()), (Rgba{1.0f, 0.0f, 0.0f, 0.2f}));
  EXPECT_EQ((PixelRGBAF32{{-0.5f, 2.0f, 0.25f, 1.0f}}.to_rgba()), (Rgba{-0.5f, 2.0f, 0.25f, 1.0f}));
  // Half patterns widen to their values: 0x3C00 is 1.0, 0xC000 is -2.0 and 0x3E00 is 1.5.
  EXPECT_EQ((PixelRGBAF16{{0x3C00, 0xC000, 0x3E00, 0x0000}}.to_rgba()),
            (Rgba{1.0f, -2.0f, 1.5f, 0.0f}));
}

TEST(PixelTypes, HalfWideningIsExactForEveryPattern) {
  // Each of the 65536 half patterns must narrow back to itself after widening; NaN patterns are
  // skipped, so only non-NaN values are checked.
  for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    float f = half_bits_to_float(uint16_t(bits));
    if (std::isnan(f)) continue;
    ASSERT_EQ(float_to_half_bits(f), bits) << std::hex << bits;
  }
  EXPECT_EQ(half_bits_to_float(0x0001), std::ldexp(1.0f, -24));  // smallest subnormal
  EXPECT_EQ(half_bits_to_float(0x7C00), std::numeric_limits<float>::infinity());
  // 1 + 2^-11 lies exactly halfway between 1.0 and the next half, 1 + 2^-10.
  EXPECT_EQ(float_to_half_bits(1.0f + std::ldexp(1.0f, -11)), 0x3C00);  // tie goes to even
  // 70000 is above the largest finite half, 65504, so it narrows to infinity.
  EXPECT_EQ(float_to_half_bits(70000.0f), 0x7C00);
}

TEST(PixelTypes, RgbaU16FromRgbaClampsAndRoundsHalfAway) {
  struct Case {
    float in;
    uint16_t out;
  };
  // 0.5 × 65535 is 32767.5, which rounds away from zero to 32768; values outside [0, 1] clamp, NaN
  // gives 0, and 1/65535 gives exactly 1.
  for (Case c : {Case{0.5f, 32768}, Case{-1.0f, 0}, Case{2.0f, 65535}, Case{1.0f, 65535},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{1.0f / 65535.0f, 1}}) {
    EXPECT_EQ(PixelRGBAU16::from_rgba({c.in, c.in, c.in, c.in}).c[0], c.out) << c.in;
  }
  EXPECT_EQ(PixelRGBAU16::from_rgba({0.5f, -1.0f, 2.0f, 1.0f}),
            (PixelRGBAU16{{32768, 0, 65535, 65535}}));
}

TEST(CpuTexture, AccessAndTransformToU16) {
  // Two rows of three pixels; 0x3800 is 0.5, and default pixels fill the rest.
  PixelRows<PixelRGBAF16> rows = {
      {PixelRGBAF16{{0x3C00, 0x3800, 0, 0x3C00}}, PixelRGBAF16{{0x3E00, 0xB266, 0, 0}},
       PixelRGBAF16{}},
      {PixelRGBAF16{}, PixelRGBAF16{}, PixelRGBAF16{{0, 0, 0x3C00, 0x3C00}}}};
  auto texture = CPUTexture::make(std::move(rows));
  ASSERT_TRUE(texture.has_value());
  EXPECT_EQ(texture->width(), 3u);
  EXPECT_EQ(texture->height(), 2u);
  EXPECT_EQ(*texture->rgba(0, 0), (Rgba{1.0f, 0.5f, 0.0f, 1.0f}));
  // An x equal to the width, a y equal to the height, or either one negative is out of bounds.
  for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
    EXPECT_TRUE(texture->rgba(x, y).error().is<errors::IndexOutOfBounds>()) << x << "," << y;

  CPUTexture converted = texture->transform_pixels(&PixelRGBAU16::from_rgba);
  EXPECT_EQ(converted.kind(), CPUTexture::Kind::RGBAU16);
  // The converted texture is a new texture with its own id and the same size.
  EXPECT_NE(converted.id(), texture->id());
  ASSERT_EQ(converted.width(), 3u);
  ASSERT_EQ(converted.height(), 2u);
  const auto& out = std::get<PixelRows<PixelRGBAU16>>(converted.rows());
  EXPECT_EQ(out[0][0], (PixelRGBAU16{{65535, 32768, 0, 65535}}));
  EXPECT_EQ(out[0][1], (PixelRGBAU16{{65535, 0, 0, 0}}));  // 1.5 and -0.2 clamp
  EXPECT_EQ(out[1][2], (PixelRGBAU16{{0, 0, 65535, 65535}}));
}

TEST(CpuTexture, RefusesRaggedRowsAndHandlesEmpty) {
  // Rows of lengths 2 and 1 are refused as invalid input; an empty row list gives a 0 by 0 texture
  // with no pixel to read.
  PixelRows<PixelR8> ragged = {{PixelR8{1}, PixelR8{2}}, {PixelR8{3}}};
  EXPECT_TRUE(CPUTexture::make(std::move(ragged)).error().is<errors::InvalidInput>());
  auto empty = CPUTexture::make(PixelRows<PixelR8>{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->width(), 0u);
  EXPECT_EQ(empty->transform_pixels(&PixelRGBAU16::from_rgba).height(), 0u);
  EXPECT_FALSE(empty->rgba(0, 0).has_value());
}

}  // namespace
}  // namespace zanbrel
