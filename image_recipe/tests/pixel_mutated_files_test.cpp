// Damaged image files: thousands of deterministic byte mutations of valid PNG, JPEG (8-bit,
// lossless up to 8 bits, deeper greyscale) and EXIF fixtures must each decode or fail with an
// error, never crash or hang.
#include <gtest/gtest.h>

#include <random>

#include "image_recipe/src/jpeg/exif_orientation.hpp"
#include "image_recipe/src/pixel/decode_image_file.hpp"
#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"
#include "image_recipe/tests/png_test_files.hpp"

namespace zanbrel {
namespace {

std::vector<uint8_t> small_jpeg() {
  const std::vector<uint8_t> exif = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                     0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
  return testing::make_jpeg(
      {12, 10, 3, ICCProfile::display_p3().write_to_bytes(), exif, true, true});
}

// A 16-bit lossless greyscale JPEG with EXIF and a profile, and a progressive 12-bit DCT one.
std::vector<uint8_t> small_l16_jpeg(bool lossless) {
  std::vector<uint16_t> samples;
  for (int i = 0; i < 16 * 8; ++i) samples.push_back(uint16_t(i * 4099));
  if (!lossless) {
    for (uint16_t& v : samples) v >>= 4;
    return testing::make_dct12_jpeg(16, 8, samples, true);
  }
  testing::LosslessSpec spec{16, 16, 8, samples};
  spec.exif = testing::exif_orientation(6);
  spec.icc = ICCProfile::display_p3().write_to_bytes();
  return testing::make_lossless_jpeg(spec);
}

// An 8-bit lossless JPEG of three components, and a 5-bit greyscale one.
std::vector<uint8_t> small_lossless_jpeg(bool colour) {
  const int components = colour ? 3 : 1;
  std::vector<uint16_t> samples;
  for (int i = 0; i < 12 * 6 * components; ++i) samples.push_back(uint16_t((i * 37) % 32));
  return testing::make_lossless_jpeg({.precision = colour ? 8 : 5,
                                      .width = 12,
                                      .height = 6,
                                      .samples = samples,
                                      .components = components});
}

std::vector<uint8_t> small_png(bool interlaced) {
  testing::PngSpec spec;
  spec.width = 7;
  spec.height = 6;
  spec.color_type = PNG_COLOR_TYPE_PALETTE;
  spec.bit_depth = 4;
  spec.interlaced = interlaced;
  spec.palette.assign(16, png_color{10, 20, 30});
  spec.palette_alpha = {0, 255, 128};
  spec.rows.assign(4 * 6, 0x3A);
  return testing::insert_before_idat(testing::make_png(spec), testing::chunk("sRGB", {0}));
}

// Flips, overwrites or cuts a few bytes, biased towards the headers where lengths live.
std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937& rng) {
  int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    size_t limit = (rng() % 2) ? std::min<size_t>(bytes.size(), 200) : bytes.size();
    size_t at = rng() % limit;
    switch (rng() % 4) {
      case 0:
        bytes[at] ^= uint8_t(1u << (rng() % 8));
        break;
      case 1:
        bytes[at] = uint8_t(rng());
        break;
      case 2:
        bytes[at] = (rng() % 2) ? 0xFF : 0x00;
        break;
      default:
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

TEST(MutatedFiles, DecodeOrFailCleanly) {
  const std::vector<uint8_t> seeds[] = {
      small_png(false),          small_png(true),       small_jpeg(),
      small_l16_jpeg(true),      small_l16_jpeg(false), small_lossless_jpeg(true),
      small_lossless_jpeg(false)};
  std::mt19937 rng(1234);
  int decoded = 0;
  for (const auto& seed : seeds) {
    ASSERT_TRUE(decode_image_file(seed).has_value());
    for (int i = 0; i < 3000; ++i) {
      auto result = decode_image_file(mutate(seed, rng));
      if (result) ++decoded;
    }
  }
  // Some mutations land in ignored bytes; all that matters is that every call returned.
  EXPECT_GT(decoded, 0);
}

TEST(MutatedFiles, ExifNeverReadsAnInvalidOrientation) {
  const std::vector<uint8_t> seed = {'E', 'x', 'i',  'f',  0,    0,   'M', 'M', 0, 42, 0, 0, 0,
                                     8,   0,   2,    0x01, 0x0F, 0,   2,   0,   0, 0,  4, 0, 0,
                                     0,   38,  0x01, 0x12, 0,    3,   0,   0,   0, 2,  0, 0, 0,
                                     42,  0,   0,    0,    0,    'a', 'b', 'c', 0, 0,  5};
  ASSERT_EQ(parse_exif_orientation(seed), 5);
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; ++i) {
    uint8_t r = parse_exif_orientation(mutate(seed, rng));
    ASSERT_LE(r, 8);
  }
}

}  // namespace
}  // namespace zanbrel
