// PNG writer: header per pixel type, colour chunks per colour info, empty textures refused.
#include "image_recipe/src/png/png_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image_recipe/src/png/png_chunks.hpp"
#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/png/png_row_filter.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

// Writes on one thread into a fresh vector; on failure it records a non-fatal expectation with the
// error's message and still returns what was written, so the calling test carries on and its later
// checks fail as well.
std::vector<uint8_t> write(const PngColorInfo& info, const CPUTexture& texture) {
  std::vector<uint8_t> out;
  auto written = write_png(out, info, texture);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  return out;
}

// One row holding one pixel with channels 1, 2, 3, 4. The colour-chunk tests use it because they
// only look at chunks, never at pixels.
CPUTexture one_pixel_rgba8() {
  return *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{{1, 2, 3, 4}}}});
}

// If the file does not parse, the expectation fails and value_or gives an empty list, so the
// caller sees no names rather than an error.
std::vector<std::string> chunk_names(const std::vector<uint8_t>& file) {
  auto chunks = read_png_chunks(file, false);
  EXPECT_TRUE(chunks.has_value());
  std::vector<std::string> names;
  for (const PngChunk& c : chunks.value_or(std::vector<PngChunk>{})) names.emplace_back(c.name());
  return names;
}

// Returns the data of the first chunk with this name. It is empty when the file does not parse,
// when no such chunk exists, or when the chunk has no data, and these three cases cannot be told
// apart.
std::vector<uint8_t> chunk_data(const std::vector<uint8_t>& file, std::string_view name) {
  auto chunks = read_png_chunks(file, false);
  if (!chunks) return {};
  for (const PngChunk& c : *chunks)
    if (c.name() == name) return {c.data.begin(), c.data.end()};
  return {};
}

// Every texture is one row of two pixels, so IHDR must say width 2 and height 1. Colour type 0 is
// grey, 2 is RGB and 6 is RGBA; float pixels, both F16 and F32, come out as 16-bit RGBA.
TEST(PngWrite, HeaderFollowsPixelType) {
  struct Case {
    CPUTexture texture;
    uint8_t bit_depth;
    uint8_t color_type;
  };
  Case cases[] = {
      {*CPUTexture::make(PixelRows<PixelR8>{{PixelR8{1}, PixelR8{2}}}), 8, 0},
      {*CPUTexture::make(PixelRows<PixelRGBU8>{{PixelRGBU8{}, PixelRGBU8{}}}), 8, 2},
      {*CPUTexture::make(PixelRows<PixelRGBU16>{{PixelRGBU16{}, PixelRGBU16{}}}), 16, 2},
      {*CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{}, PixelRGBAU8{}}}), 8, 6},
      {*CPUTexture::make(PixelRows<PixelRGBAU16>{{PixelRGBAU16{}, PixelRGBAU16{}}}), 16, 6},
      {*CPUTexture::make(PixelRows<PixelRGBAF16>{{PixelRGBAF16{}, PixelRGBAF16{}}}), 16, 6},
      {*CPUTexture::make(PixelRows<PixelRGBAF32>{{PixelRGBAF32{}, PixelRGBAF32{}}}), 16, 6},
  };
  for (const Case& c : cases) {
    auto file = write(PngColorInfo{}, c.texture);
    auto ihdr = chunk_data(file, "IHDR");
    // IHDR data is 13 bytes: width (4), height (4), bit depth, colour type, compression, filter
    // and interlace method, so byte 12 is the interlace flag.
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(read_be32(&ihdr[0]), 2u);
    EXPECT_EQ(read_be32(&ihdr[4]), 1u);
    // The texture kind is printed on failure because it is the only thing that tells the cases
    // apart.
    EXPECT_EQ(ihdr[8], c.bit_depth) << int(c.texture.kind());
    EXPECT_EQ(ihdr[9], c.color_type) << int(c.texture.kind());
    EXPECT_EQ(ihdr[12], 0) << "never interlaced";
    auto names = chunk_names(file);
    // Whatever the pixel type, IHDR must come first and IEND last.
    EXPECT_EQ(names.front(), "IHDR");
    EXPECT_EQ(names.back(), "IEND");
  }
}

// The cases fill PngColorInfo positionally: the second field is gamma times 100000, the third is
// the eight cHRM values, and the fourth is the sRGB rendering intent. The sRGB marker keeps gAMA
// and cHRM only when they match sRGB's own values.
TEST(PngWrite, ColourChunksFollowColourInfo) {
  // These are white x and y, then red, green and blue x and y, each times 100000: white (0.3127,
  // 0.3290), red (0.64, 0.33), green (0.30, 0.60), blue (0.15, 0.06). other_chrm differs only in
  // red, at (0.70, 0.30), and 45455 is 100000/2.2.
  const std::array<uint32_t, 8> srgb_chrm = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  const std::array<uint32_t, 8> other_chrm = {31270, 32900, 70000, 30000,
                                              30000, 60000, 15000, 6000};
  struct Case {
    std::string label;
    PngColorInfo info;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  Case cases[] = {
      {"nothing", {}, {}, {"sRGB", "gAMA", "cHRM", "iCCP"}},
      {"sRGB only",
       {std::nullopt, std::nullopt, std::nullopt, 0},
       {"sRGB"},
       {"gAMA", "cHRM", "iCCP"}},
      {"sRGB with the sRGB gamma and primaries",
       {std::nullopt, 45455, srgb_chrm, 1},
       {"sRGB", "gAMA", "cHRM"},
       {"iCCP"}},
      {"sRGB drops other gamma and primaries",
       {std::nullopt, 50000, other_chrm, 0},
       {"sRGB"},
       {"gAMA", "cHRM", "iCCP"}},
      {"gamma alone",
       {std::nullopt, 100000, std::nullopt, std::nullopt},
       {"gAMA"},
       {"sRGB", "cHRM", "iCCP"}},
      {"profile", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {"iCCP"}, {"sRGB"}},
      // Cases named "profile…" also carry a profile (added below). A profile and an sRGB
      // marker exclude each other; the profile is kept.
      {"profile with sRGB", {std::nullopt, std::nullopt, std::nullopt, 0}, {"iCCP"}, {"sRGB"}},
  };
  for (const Case& c : cases) {
    // For the profile cases this first write is thrown away and replaced by a write that also
    // carries the Display P3 profile.
    auto names = chunk_names(write(c.info, one_pixel_rgba8()));
    if (c.label.starts_with("profile")) {
      PngColorInfo with_profile = c.info;
      with_profile.icc_profile = ICCProfile::display_p3();
      names = chunk_names(write(with_profile, one_pixel_rgba8()));
    }
    for (const auto& n : c.present)
      EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << c.label << ": " << n;
    for (const auto& n : c.absent)
      EXPECT_EQ(std::count(names.begin(), names.end(), n), 0) << c.label << ": " << n;
  }
}

// The sRGB chunk is one intent byte, 0 here. gAMA is four big-endian bytes. iCCP starts with the
// profile name "_", its zero terminator, and then the compression method.
TEST(PngWrite, ChunkValues) {
  auto srgb = write(*PngColorInfo::for_profile(ColorProfile::PNGSRGB{}), one_pixel_rgba8());
  EXPECT_EQ(chunk_data(srgb, "sRGB"), (std::vector<uint8_t>{0}));

  auto gamma = write({std::nullopt, 100000, std::nullopt, std::nullopt}, one_pixel_rgba8());
  auto g = chunk_data(gamma, "gAMA");
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(read_be32(g.data()), 100000u);

  auto icc = write(*PngColorInfo::for_profile(ICCProfile::display_p3()), one_pixel_rgba8());
  auto iccp = chunk_data(icc, "iCCP");
  ASSERT_GT(iccp.size(), 3u);
  EXPECT_EQ(iccp[0], '_');
  EXPECT_EQ(iccp[1], 0);
  EXPECT_EQ(iccp[2], 0) << "compression method";
}

// Maps each profile through for_profile. kErrorPosition gives the expected error's position among
// the error variants. In the two RGBColorSpace cases only the last value differs: 2.2 is refused,
// while 0.455, about 1/2.2, is accepted as sRGB with intent 0.
TEST(PngWrite, ProfilesWithoutAPngChunk) {
  struct Case {
    ColorProfile profile;
    size_t error_position;  // 0: succeeds
  };
  Case cases[] = {
      {ColorProfile::OkLab{}, kErrorPosition<errors::OkLabCannotBeUsed>},
      {ColorProfile::XYZ{}, kErrorPosition<errors::XYZCannotBeUsed>},
      {ColorProfile::LMS{}, kErrorPosition<errors::LMSCannotBeUsed>},
      {RGBColorSpace{PNG_SRGB_COLOR_SPACE.red, PNG_SRGB_COLOR_SPACE.green,
                     PNG_SRGB_COLOR_SPACE.blue, PNG_SRGB_COLOR_SPACE.white, 2.2f},
       kErrorPosition<errors::InternalUnexpected>},
      {RGBColorSpace{PNG_SRGB_COLOR_SPACE.red, PNG_SRGB_COLOR_SPACE.green,
                     PNG_SRGB_COLOR_SPACE.blue, PNG_SRGB_COLOR_SPACE.white, 0.455f},
       0},
  };
  for (const Case& c : cases) {
    auto info = PngColorInfo::for_profile(c.profile);
    if (c.error_position == 0) {
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->srgb_intent, uint8_t{0});
    } else {
      ASSERT_FALSE(info.has_value());
      EXPECT_EQ(info.error().position(), c.error_position);
    }
  }
  // An unmanaged profile is accepted but carries no sRGB intent, profile or gamma, so no colour
  // chunk comes from these fields.
  auto unmanaged = PngColorInfo::for_profile(ColorProfile::Unmanaged{});
  ASSERT_TRUE(unmanaged.has_value());
  EXPECT_FALSE(unmanaged->srgb_intent || unmanaged->icc_profile || unmanaged->gamma);
}

// The output is pre-filled with 42 so that any byte appended before the failure would show up; a
// failure must leave the caller's vector exactly as it was.
TEST(PngWrite, EmptyTextureFailsWithoutOutput) {
  std::vector<uint8_t> out = {42};
  auto result = write_png(out, PngColorInfo{}, *CPUTexture::make(PixelRows<PixelRGBAU8>{}));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<errors::PngWriteFailure>());
  EXPECT_EQ(out, (std::vector<uint8_t>{42}));
}

// Each 16-bit sample becomes two bytes, high byte first, and rows are concatenated top to bottom,
// so 0x1234 gives 0x12 then 0x34.
TEST(PngWrite, FlattenRowsIsBigEndianRowMajor) {
  PixelRows<PixelRGBAU16> rows = {{PixelRGBAU16{{0x1234, 1, 2, 3}}},
                                  {PixelRGBAU16{{4, 5, 6, 0xABCD}}}};
  EXPECT_EQ(flatten_rows(rows),
            (std::vector<uint8_t>{0x12, 0x34, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0xAB, 0xCD}));
}

// Noise over gradients, so that every filter type wins somewhere.
uint16_t sample(uint32_t x, uint32_t y, uint32_t c) {
  // Mixes the coordinates with large odd multipliers, then spreads the bits with an xor-shift, a
  // multiply and another xor-shift, giving noise that changes with every pixel and channel.
  uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // A gradient in x, y and channel plus noise. In row bands of 64 where (y/64) % 3 == 0 the noise
  // is full; elsewhere it is masked by 0x0f0f, so row 70 (band 1) is smoother than row 10 (band
  // 0). The sum wraps to 16 bits.
  return uint16_t((x * 97 + y * 31 + c * 4000) + ((y / 64) % 3 == 0 ? h : h & 0x0f0f));
}

// Fills a width × height image from sample, converting each channel to the pixel type's storage.
template <class P>
CPUTexture pattern(uint32_t width, uint32_t height) {
  PixelRows<P> rows(height, std::vector<P>(width));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      P& p = rows[y][x];
      if constexpr (std::is_same_v<P, PixelR8>) {
        // The cast keeps only the low byte of the 16-bit sample.
        p.v = uint8_t(sample(x, y, 0));
      } else if constexpr (std::is_same_v<P, PixelRGBAF32>) {
        // Samples from 0 to 65535 map to about -0.3 to 1.34, so float pixels fall both below zero
        // and above one.
        for (size_t c = 0; c < 4; ++c) p.c[c] = sample(x, y, uint32_t(c)) / 40000.0f - 0.3f;
      } else if constexpr (std::is_same_v<P, PixelRGBAF16>) {
        // Half-precision bit patterns of values in about [0, 1.7], past the clamp at one.
        for (size_t c = 0; c < 4; ++c)
          p.c[c] = uint16_t(0x3000 + sample(x, y, uint32_t(c)) % 0xf00);
      } else {
        // Covers the integer RGB and RGBA types; the cast truncates to the channel width, so 8-bit
        // channels keep the low byte.
        for (size_t c = 0; c < p.c.size(); ++c)
          p.c[c] = static_cast<std::decay_t<decltype(p.c[c])>>(sample(x, y, uint32_t(c)));
      }
    }
  }
  return *CPUTexture::make(std::move(rows));
}

// One row holding every half-precision bit pattern: NaNs, infinities, negatives, subnormals.
CPUTexture every_half_pattern() {
  // 65536 patterns over 4 channels need 16384 pixels; pattern i goes to pixel i/4, channel i%4, so
  // i = 5 lands in pixel 1, channel 1. Because it is a single row, the test below expects it to
  // stay one band.
  PixelRows<PixelRGBAF16> rows(1, std::vector<PixelRGBAF16>(16384));
  for (uint32_t i = 0; i < 65536; ++i) rows[0][i / 4].c[i % 4] = uint16_t(i);
  return *CPUTexture::make(std::move(rows));
}

// Images tall enough to be cut into several bands decode, through the reading side's libpng,
// to the texture's own row data (float pixels to their 16-bit conversion), and encoding on a
// pool gives the very bytes of encoding on one thread.
TEST(PngWrite, BandedImageDataDecodesToTheRows) {
  // A pool of three threads; the pooled encoder's output is compared byte for byte with the
  // single-thread encoder's.
  auto pool = ThreadPool::create(3);
  ASSERT_TRUE(pool.has_value());
  // Most heights exceed a thousand rows so that images split into bands; the 1 × 1 image and the
  // one-row half pattern cover the single-band case.
  const CPUTexture textures[] = {
      pattern<PixelR8>(700, 1601),
      pattern<PixelRGBU8>(300, 1207),
      pattern<PixelRGBU16>(150, 1500),
      pattern<PixelRGBAU8>(257, 1503),
      pattern<PixelRGBAU16>(129, 1030),
      pattern<PixelRGBAF16>(128, 1100),
      pattern<PixelRGBAF32>(64, 1300),
      pattern<PixelRGBAU8>(1, 1),
      every_half_pattern(),
  };
  for (const CPUTexture& texture : textures) {
    SCOPED_TRACE(int(texture.kind()));
    std::vector<uint8_t> one_thread = write(PngColorInfo{}, texture);
    std::vector<uint8_t> pooled;
    auto written = block_on(write_png(pooled, PngColorInfo{}, texture, **pool));
    ASSERT_TRUE(written.has_value()) << written.error().message();
    EXPECT_EQ(pooled, one_thread);
    const auto names = chunk_names(pooled);
    // Several IDAT chunks are taken as the sign of several bands. This is expected for every
    // texture here taller than one row, and a single IDAT for the one-row ones.
    const bool several_bands = std::count(names.begin(), names.end(), "IDAT") > 1;
    EXPECT_EQ(several_bands, texture.height() > 1);

    auto decoded = decode_png(pooled);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    const bool is_float =
        texture.kind() == CPUTexture::Kind::RGBAF16 || texture.kind() == CPUTexture::Kind::RGBAF32;
    // Float textures are compared after conversion to 16-bit RGBA with PixelRGBAU16::from_rgba,
    // since that is what the file stores. The decoded samples are then compared with flatten_rows'
    // big-endian bytes.
    const CPUTexture& expected =
        is_float ? texture.transform_pixels(&PixelRGBAU16::from_rgba) : texture;
    EXPECT_EQ(decoded->samples.bytes,
              std::visit([](const auto& rows) { return flatten_rows(rows); }, expected.rows()));
  }
}

// out holds the filter type byte and then the filtered row. In the last case None gives 255, 255,
// with a magnitude of 2 when 255 is read as -1, while Sub gives 255, 0, a magnitude of 1; Paeth
// also scores 1, and the earlier Sub wins. In the Paeth case the result 10, 0, 10, 0 scores 20,
// against 40 for Up and 166 for Sub.
TEST(PngRowFilter, SmallestSignedSumWinsAndTiesGoToTheEarlierFilter) {
  struct Case {
    const char* what;
    std::vector<uint8_t> previous, row;
    size_t bytes_per_pixel;
    std::vector<uint8_t> expected;  // type byte, then the filtered row
  };
  const Case cases[] = {
      {"a repeated pixel: Sub", {0, 0, 0, 0}, {9, 200, 9, 200}, 2, {1, 9, 200, 0, 0}},
      {"the row above again: Up", {7, 90, 3, 250}, {7, 90, 3, 250}, 1, {2, 0, 0, 0, 0}},
      {"the mean of left and above: Average",
       {100, 100, 100, 100},
       {50, 75, 87, 93},
       1,
       {3, 0, 0, 0, 0}},
      {"a vertical and a horizontal edge: Paeth",
       {50, 50, 200, 200},
       {60, 60, 210, 210},
       1,
       {4, 10, 0, 10, 0}},
      {"all zero: every filter ties, Sub is kept", {0, 0, 0}, {0, 0, 0}, 1, {1, 0, 0, 0}},
      {"signed reading: 255 counts as -1", {0, 0}, {255, 255}, 1, {1, 255, 0}},
  };
  for (const Case& c : cases) {
    // One extra byte leaves room for the filter type in front of the row.
    std::vector<uint8_t> out(c.row.size() + 1);
    filter_row_adaptive(c.previous, c.row, c.bytes_per_pixel, out.data());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zanbrel
