// The JPEG files DCMTK's decoders read: lossless ones of 2 to 8 bits decode to full-range bytes
// ("L8", and "RGB24" for three components); greyscale ones of more than 8 bits (lossless at 9, 12
// and 16 bits, 12-bit DCT) to full-range big-endian 16-bit samples ("L16"), with their profile
// and orientation. Files of several components above 8 bits, impossible precisions, damaged
// scans, frames their scans cannot fill and frames too large to decode fail clearly.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/tests/jpeg_deep_test_files.hpp"
#include "image_recipe/tests/jpeg_test_files.hpp"

namespace zanbrel {
namespace {

using testing::LosslessSpec;
using testing::make_dct12_jpeg;
using testing::make_lossless_jpeg;
using testing::padded;
using testing::with_frame_size;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;

std::string error_text(const Result<DecodedJpeg>& r) { return r ? "ok" : r.error().message(); }

// Bytes, or big-endian 16-bit samples.
Samples samples_of(const DecodedSamples& s) {
  Samples out;
  if (s.bit_depth == 8) return Samples(s.bytes.begin(), s.bytes.end());
  for (size_t i = 0; i + 1 < s.bytes.size(); i += 2)
    out.push_back(uint16_t(s.bytes[i] << 8 | s.bytes[i + 1]));
  return out;
}

// 24 × 8: three flat 8 × 8 blocks, so that DCT coding keeps them exact.
Samples three_blocks(uint16_t left, uint16_t middle, uint16_t right) {
  Samples s;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) s.push_back(x < 8 ? left : x < 16 ? middle : right);
  return s;
}

// width × height pixels of one colour whose components all differ.
Samples flat_rgb(int width, int height) {
  Samples s;
  for (int i = 0; i < width * height; ++i) s.insert(s.end(), {10, 200, 30});
  return s;
}

// Samples of up to 8 bits become bytes, deeper ones 16-bit samples; either way the top of the
// file's precision becomes white: round(v × top / (2^precision - 1)).
TEST(JpegDcmtkDecode, SamplesAreScaledSoThatTheTopOfTheirPrecisionIsWhite) {
  struct Case {
    std::string label;
    Bytes file;
    int width;
    Samples expected;
    ColorType type = ColorType::Grayscale;
    int bit_depth = 16;
  };
  const Case cases[] = {
      // 2048 × 65535 / 4095 = 32776.0; 1 → 16.0; 4094 → 65519.0; 3000 → 48010.99.
      {"12-bit lossless",
       make_lossless_jpeg({12, 4, 2, {0, 2048, 4095, 1, 4094, 100, 3000, 7}}),
       4,
       {0, 32776, 65535, 16, 65519, 1600, 48011, 112}},
      // The black first pixel differs from its prediction 32768 by exactly 32768 (category 16,
      // no extra bits); so does the step from 65535 to 32767.
      {"16-bit lossless",
       make_lossless_jpeg({16, 4, 2, {0, 32768, 65535, 32767, 65534, 100, 40000, 7}}),
       4,
       {0, 32768, 65535, 32767, 65534, 100, 40000, 7}},
      // 511 is the top of 9 bits; 256 × 65535 / 511 = 32831.6.
      {"9-bit lossless", make_lossless_jpeg({9, 3, 1, {0, 256, 511}}), 3, {0, 32832, 65535}},
      {"12-bit sequential DCT", make_dct12_jpeg(24, 8, three_blocks(0, 2048, 4095), false), 24,
       three_blocks(0, 32776, 65535)},
      {"12-bit progressive DCT", make_dct12_jpeg(24, 8, three_blocks(4095, 0, 1024), true), 24,
       three_blocks(65535, 0, 16388)},
      {"2-bit lossless",
       make_lossless_jpeg({2, 4, 1, {0, 1, 2, 3}}),
       4,
       {0, 85, 170, 255},
       ColorType::Grayscale,
       8},
      // 1 × 255 / 31 = 8.2; 16 → 131.6; 30 → 246.8.
      {"5-bit lossless",
       make_lossless_jpeg({5, 5, 1, {0, 1, 16, 30, 31}}),
       5,
       {0, 8, 132, 247, 255},
       ColorType::Grayscale,
       8},
      {"8-bit lossless",
       make_lossless_jpeg({8, 3, 2, {0, 1, 128, 254, 255, 7}}),
       3,
       {0, 1, 128, 254, 255, 7},
       ColorType::Grayscale,
       8},
      // Red, green, blue and a mixture, kept as coded: no YCbCr conversion.
      {"8-bit lossless of three components",
       make_lossless_jpeg({.precision = 8,
                           .width = 2,
                           .height = 2,
                           .samples = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 200, 30},
                           .components = 3}),
       2,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 200, 30},
       ColorType::RGB,
       8},
      // A component codes only the samples its own factors give it, about one bit each here.
      {"8-bit lossless sampled 1x4, 4x1, 1x1",
       make_lossless_jpeg({.precision = 8,
                           .width = 64,
                           .height = 64,
                           .samples = flat_rgb(64, 64),
                           .components = 3,
                           .sampling = {{1, 4}, {4, 1}, {1, 1}}}),
       64, flat_rgb(64, 64), ColorType::RGB, 8},
      {"8-bit lossless sampled 1x3, 3x1, 1x1",
       make_lossless_jpeg({.precision = 8,
                           .width = 48,
                           .height = 48,
                           .samples = flat_rgb(48, 48),
                           .components = 3,
                           .sampling = {{1, 3}, {3, 1}, {1, 1}}}),
       48, flat_rgb(48, 48), ColorType::RGB, 8},
  };
  for (const Case& c : cases) {
    auto decoded = decode_jpeg(c.file);
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << error_text(decoded);
    const DecodedSamples& s = decoded->samples;
    const size_t components = c.type == ColorType::RGB ? 3 : 1;
    EXPECT_EQ(s.color_type, c.type) << c.label;
    EXPECT_EQ(s.bit_depth, c.bit_depth) << c.label;
    EXPECT_EQ(s.width, uint32_t(c.width)) << c.label;
    EXPECT_EQ(s.height, uint32_t(c.expected.size() / size_t(c.width) / components)) << c.label;
    EXPECT_EQ(samples_of(s), c.expected) << c.label;
    EXPECT_EQ(decoded->profile.write_to_bytes(), ICCProfile::s_rgb().write_to_bytes()) << c.label;
    EXPECT_EQ(decoded->orientation, 1) << c.label;
  }
}

TEST(JpegDcmtkDecode, EmbeddedProfileAndExifOrientationAreKept) {
  const Bytes p3 = ICCProfile::display_p3().write_to_bytes();
  LosslessSpec spec{12, 2, 1, {0, 4095}};
  spec.exif = testing::exif_orientation(6);
  spec.icc = p3;
  auto decoded = decode_jpeg(make_lossless_jpeg(spec));
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->orientation, 6);
  EXPECT_EQ(decoded->profile.write_to_bytes(), p3);

  spec.exif = testing::exif_orientation(9);  // out of range: no rotation
  spec.icc = Bytes(100, 1);
  EXPECT_EQ(error_text(decode_jpeg(make_lossless_jpeg(spec))), "ICC Profile corrupted");
  spec.icc.clear();
  decoded = decode_jpeg(make_lossless_jpeg(spec));
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->orientation, 1);
}

// The file with its frame header's precision byte replaced.
Bytes with_precision(Bytes file, uint8_t precision) {
  for (size_t i = 0; i + 4 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC1 || file[i + 1] == 0xC3)) {
      file[i + 4] = precision;
      break;
    }
  }
  return file;
}

TEST(JpegDcmtkDecode, HeadersTheDecodersCannotReadFailBeforeDecoding) {
  const Samples four{0, 1, 2, 3};
  const Bytes good = make_lossless_jpeg({12, 4, 1, four});
  struct Case {
    std::string label;
    Bytes file;
    std::string message;
  };
  const std::string read_info = "JPEG decode failed during read_info: ";
  const Case cases[] = {
      {"three components of 12 bits",
       make_lossless_jpeg({.precision = 12, .samples = Samples(24, 5), .components = 3}),
       read_info +
           "unsupported JPEG with 3 colour components of 12 bits: only greyscale JPEG images may "
           "have more than 8 bits per sample"},
      {"four components of 16 bits",
       make_lossless_jpeg({.samples = Samples(32, 5), .components = 4}),
       read_info +
           "unsupported JPEG with 4 colour components of 16 bits: only greyscale JPEG images may "
           "have more than 8 bits per sample"},
      {"four components of 8 bits",
       make_lossless_jpeg({.precision = 8, .samples = Samples(32, 5), .components = 4}),
       read_info + "unsupported lossless JPEG with 4 colour components: only greyscale and "
                   "three-component lossless JPEG images are read"},
      {"16-bit DCT", with_precision(make_dct12_jpeg(8, 8, Samples(64, 7), false), 16),
       read_info + "Unsupported JPEG data precision 16"},
      {"17-bit lossless", with_precision(good, 17),
       read_info + "Unsupported JPEG data precision 17"},
      {"1-bit lossless", with_precision(good, 1), read_info + "Unsupported JPEG data precision 1"},
      {"no rows", make_lossless_jpeg({12, 4, 0, {}}),
       read_info + "JPEG frame has no pixels (width=4, height=0)"},
      {"headers cut after the frame header", Bytes(good.begin(), good.begin() + 20),
       read_info + "JPEG headers are cut short or damaged before the first scan"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(decode_jpeg(c.file)), c.message) << c.label;
}

Samples ramp_8_by_8() {
  Samples ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(uint16_t(i * 1000));
  return ramp;
}

TEST(JpegDcmtkDecode, DamagedScansFailAtDecode) {
  const Bytes good = make_lossless_jpeg({16, 8, 8, ramp_8_by_8()});
  ASSERT_TRUE(decode_jpeg(good).has_value());
  // A restart marker inside the scan, where none was announced.
  Bytes marker_inside = good;
  marker_inside[good.size() - 10] = 0xFF;
  marker_inside[good.size() - 9] = 0xD3;
  struct Case {
    std::string label;
    Bytes file;
    std::string message;
  };
  const std::string decode = "JPEG decode failed during decode: ";
  const std::string size = " (width=8, height=8, pixel_format=L16)";
  const Case cases[] = {
      {"cut inside the scan", Bytes(good.begin(), good.end() - 12),
       decode + "Premature end of JPEG file" + size},
      {"end marker missing", Bytes(good.begin(), good.end() - 2),
       decode + "Premature end of JPEG file" + size},
      {"header claims more rows than the scan has", with_frame_size(good, 8, 64),
       decode + "Corrupt JPEG data: damaged scan data (width=8, height=64, pixel_format=L16)"},
      {"marker inside the scan", marker_inside,
       decode + "Corrupt JPEG data: damaged scan data" + size},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(decode_jpeg(c.file)), c.message) << c.label;
}

// Bytes from the first start-of-scan marker to the end.
size_t scan_bytes(const Bytes& file) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return file.size() - i;
  return 0;
}

// Frames whose scans are far too short to fill them fail before anything of their size is made;
// frames whose samples, or whose decoder's whole-image buffer (the coefficients of a progressive
// file), would pass the decode limit fail before decoding.
TEST(JpegDcmtkDecode, OversizedFramesFailBeforeDecoding) {
  const Bytes lossless = make_lossless_jpeg({16, 8, 8, ramp_8_by_8()});
  const Bytes sequential = make_dct12_jpeg(8, 8, Samples(64, 7), false);
  const Bytes progressive = make_dct12_jpeg(8, 8, Samples(64, 7), true);
  struct Case {
    std::string label;
    Bytes file;
    std::string message;
  };
  const std::string decode = "JPEG decode failed during decode: ";
  const auto too_short = [](const Bytes& file, uint64_t least) {
    return fmt::format("JPEG data too short for its frame: {} bytes of scans, at least {} needed",
                       scan_bytes(file), least);
  };
  const std::string too_large = "image larger than the decode limit of 1073741824 bytes";
  const Case cases[] = {
      // One bit per sample: 23170 × 23170 / 8, rounded up.
      {"lossless claiming 23170 x 23170", with_frame_size(lossless, 23170, 23170),
       decode + too_short(lossless, 67106113) + " (width=23170, height=23170, pixel_format=L16)"},
      // One bit per 8 × 8 block: 8188 × 8188 / 8.
      {"DCT claiming 65500 x 65500", with_frame_size(sequential, 65500, 65500),
       decode + too_short(sequential, 8380418) + " (width=65500, height=65500, pixel_format=L16)"},
      // 3.2 GB of samples.
      {"DCT of 40000 x 40000", padded(with_frame_size(sequential, 40000, 40000), 3200000),
       decode + too_large + " (width=40000, height=40000, pixel_format=L16)"},
      // 1073697800 bytes of samples fit; the coefficients of its padded blocks do not.
      {"progressive DCT of 23170 x 23170",
       padded(with_frame_size(progressive, 23170, 23170), 1100000),
       decode + too_large + " (width=23170, height=23170, pixel_format=L16)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(decode_jpeg(c.file)), c.message) << c.label;
}

}  // namespace
}  // namespace zanbrel
