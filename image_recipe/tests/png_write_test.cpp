// PNG writer: header per pixel type, colour chunks per colour info, empty textures refused.
#include "image_recipe/src/png/png_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image_recipe/src/png/png_chunks.hpp"

namespace zanbrel {
namespace {

std::vector<uint8_t> write(const PngColorInfo& info, const CPUTexture& texture) {
  std::vector<uint8_t> out;
  auto written = write_png(out, info, texture);
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message());
  return out;
}

CPUTexture one_pixel_rgba8() {
  return *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{{1, 2, 3, 4}}}});
}

std::vector<std::string> chunk_names(const std::vector<uint8_t>& file) {
  auto chunks = read_png_chunks(file, false);
  EXPECT_TRUE(chunks.has_value());
  std::vector<std::string> names;
  for (const PngChunk& c : chunks.value_or(std::vector<PngChunk>{})) names.emplace_back(c.name());
  return names;
}

std::vector<uint8_t> chunk_data(const std::vector<uint8_t>& file, std::string_view name) {
  auto chunks = read_png_chunks(file, false);
  if (!chunks) return {};
  for (const PngChunk& c : *chunks)
    if (c.name() == name) return {c.data.begin(), c.data.end()};
  return {};
}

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
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(read_be32(&ihdr[0]), 2u);
    EXPECT_EQ(read_be32(&ihdr[4]), 1u);
    EXPECT_EQ(ihdr[8], c.bit_depth) << int(c.texture.kind());
    EXPECT_EQ(ihdr[9], c.color_type) << int(c.texture.kind());
    EXPECT_EQ(ihdr[12], 0) << "never interlaced";
    auto names = chunk_names(file);
    EXPECT_EQ(names.front(), "IHDR");
    EXPECT_EQ(names.back(), "IEND");
  }
}

TEST(PngWrite, ColourChunksFollowColourInfo) {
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
  auto unmanaged = PngColorInfo::for_profile(ColorProfile::Unmanaged{});
  ASSERT_TRUE(unmanaged.has_value());
  EXPECT_FALSE(unmanaged->srgb_intent || unmanaged->icc_profile || unmanaged->gamma);
}

TEST(PngWrite, EmptyTextureFailsWithoutOutput) {
  std::vector<uint8_t> out = {42};
  auto result = write_png(out, PngColorInfo{}, *CPUTexture::make(PixelRows<PixelRGBAU8>{}));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<errors::PngWriteFailure>());
  EXPECT_EQ(out, (std::vector<uint8_t>{42}));
}

TEST(PngWrite, FlattenRowsIsBigEndianRowMajor) {
  PixelRows<PixelRGBAU16> rows = {{PixelRGBAU16{{0x1234, 1, 2, 3}}},
                                  {PixelRGBAU16{{4, 5, 6, 0xABCD}}}};
  EXPECT_EQ(flatten_rows(rows),
            (std::vector<uint8_t>{0x12, 0x34, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace zanbrel
