// PNG decoding: every colour type and depth as stored, palettes, interlacing, colour chunks,
// and the failures of damaged, animated and oversized files.
#include "image_recipe/src/png/png_decode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "image_recipe/src/png/png_iccp.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

namespace fs = std::filesystem;
using testing::chunk;
using testing::iccp_chunk;
using testing::insert_before_idat;
using testing::make_png;
using testing::PngSpec;
using testing::with_ihdr_size;
using testing::zero_rgba_png;
using testing::zeros_png;

// Deterministic bytes that change from one position to the next, i × 37 + 11 mod 256: 11, 48, 85
// and so on, so a shuffled or shifted row cannot compare equal.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 37 + 11);
  return out;
}

// Turns a result into "ok" or its error message, so failures can be checked as whole strings.
std::string error_text(const Result<DecodedPng>& r) { return r ? "ok" : r.error().message(); }

// Decoded samples must equal the packed rows as written, for both interlaced and plain files, so
// the decoder neither expands depths nor applies palettes.
TEST(PngDecode, EveryColourTypeAndDepthAsStored) {
  struct Case {
    int png_type;
    int depth;
    int samples;
    ColorType type;
  };
  const Case cases[] = {
      {0, 1, 1, ColorType::Grayscale},
      {0, 2, 1, ColorType::Grayscale},
      {0, 4, 1, ColorType::Grayscale},
      {0, 8, 1, ColorType::Grayscale},
      {0, 16, 1, ColorType::Grayscale},
      {2, 8, 3, ColorType::RGB},
      {2, 16, 3, ColorType::RGB},
      {3, 1, 1, ColorType::Palette},
      {3, 2, 1, ColorType::Palette},
      {3, 4, 1, ColorType::Palette},
      {3, 8, 1, ColorType::Palette},
      {4, 8, 2, ColorType::GrayscaleAlpha},
      {4, 16, 2, ColorType::GrayscaleAlpha},
      {6, 8, 4, ColorType::RGBAlpha},
      {6, 16, 4, ColorType::RGBAlpha},
  };
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      PngSpec spec;
      spec.width = 5;  // odd, so packed rows end in a partial byte
      spec.height = 9;
      spec.color_type = c.png_type;
      spec.bit_depth = c.depth;
      spec.interlaced = interlaced;
      // Rows are packed to whole bytes: 2-bit grey at width 5 is 10 bits, giving 2 bytes; 16-bit
      // RGB is 240 bits, giving 30 bytes.
      size_t row_bytes = (size_t(spec.width) * c.samples * c.depth + 7) / 8;
      spec.rows = pattern(row_bytes * spec.height);
      // Padding bits of the last byte are not image data; keep them zero so rows compare.
      int used_bits = int(spec.width) * c.samples * c.depth % 8;
      if (used_bits != 0)
        for (uint32_t y = 0; y < spec.height; ++y)
          spec.rows[(y + 1) * row_bytes - 1] &= uint8_t(0xFF << (8 - used_bits));
      // 2^depth entries, so every index the pattern holds lies inside the palette; two tRNS alpha
      // values.
      if (c.png_type == 3) {
        spec.palette.assign(size_t(1) << c.depth, png_color{1, 2, 3});
        spec.palette_alpha = {0, 128};
      }
      SCOPED_TRACE(::testing::Message() << "type " << c.png_type << " depth " << c.depth
                                        << " interlaced " << interlaced);
      auto decoded = decode_png(make_png(spec));
      ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
      const DecodedSamples& s = decoded->samples;
      EXPECT_EQ(s.bytes, spec.rows);
      EXPECT_EQ(s.width, spec.width);
      EXPECT_EQ(s.height, spec.height);
      EXPECT_EQ(s.color_type, c.type);
      EXPECT_EQ(s.bit_depth, c.depth);
      EXPECT_EQ(s.palette.has_value(), c.png_type == 3);
      if (c.png_type == 3) {
        // The palette is counted in bytes, three per entry, and its first byte is the red value 1.
        EXPECT_EQ(s.palette->size(), 3u << c.depth);
        EXPECT_EQ((*s.palette)[0], 1);
        EXPECT_EQ(s.transparency, (std::vector<uint8_t>{0, 128}));
      } else {
        EXPECT_FALSE(s.transparency.has_value());
      }
    }
  }
}

// Concatenates big-endian 32-bit values into one chunk payload.
std::vector<uint8_t> be32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) testing::put_be32(out, v);
  return out;
}

// 60 bytes of pattern, the rows the default spec decodes back to, as the checks on decoded bytes
// below rely on.
PngSpec small_rgba() {
  PngSpec spec;
  spec.rows = pattern(5 * 4 * 3);
  return spec;
}

TEST(PngDecode, ColourChunks) {
  // The sRGB payload is its single rendering-intent byte.
  auto srgb = chunk("sRGB", {0});
  auto gama = [](uint32_t g) { return chunk("gAMA", be32s({g})); };
  // cHRM stores values times 100000: white 31270, 32900 is (0.3127, 0.329) and red 64000, 33000 is
  // (0.64, 0.33), as the checks at the end expect.
  auto chrm = chunk("cHRM", be32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  auto damaged_srgb = srgb;
  // Byte 8 is the first payload byte, after the 4-byte length and the 4-byte type.
  damaged_srgb[8] = 1;  // intent changed, CRC not
  struct Case {
    std::string label;
    std::vector<uint8_t> chunks;
    std::optional<uint8_t> intent;
    std::optional<uint32_t> gamma;
    bool chromaticities;
    size_t profile_index;  // 0 RGB space, 2 PNG sRGB
  };
  // An sRGB chunk sets gamma to 45455 whatever gAMA says; an RGB space profile needs gAMA and cHRM
  // together and no sRGB; a chunk whose CRC fails is dropped as if absent.
  const Case cases[] = {
      {"no colour chunks", {}, std::nullopt, std::nullopt, false, 2},
      {"sRGB overrides gAMA", cat({srgb, gama(50000)}), 0, 45455, false, 2},
      {"sRGB with gAMA and cHRM", cat({srgb, gama(45455), chrm}), 0, 45455, true, 2},
      {"gAMA and cHRM", cat({gama(45455), chrm}), std::nullopt, 45455, true, 0},
      {"cHRM alone", chrm, std::nullopt, std::nullopt, true, 2},
      {"gAMA alone", gama(100000), std::nullopt, 100000, false, 2},
      {"damaged sRGB is dropped", cat({damaged_srgb, gama(100000)}), std::nullopt, 100000, false,
       2},
  };
  for (const Case& c : cases) {
    auto decoded = decode_png(insert_before_idat(make_png(small_rgba()), c.chunks));
    ASSERT_TRUE(decoded.has_value()) << c.label << ": " << error_text(decoded);
    EXPECT_EQ(decoded->color.srgb_intent, c.intent) << c.label;
    EXPECT_EQ(decoded->color.gamma, c.gamma) << c.label;
    EXPECT_EQ(decoded->color.chromaticities.has_value(), c.chromaticities) << c.label;
    EXPECT_FALSE(decoded->color.icc_profile.has_value()) << c.label;
    EXPECT_EQ(decoded->color.color_profile().index(), c.profile_index) << c.label;
  }
  auto rgb = decode_png(insert_before_idat(make_png(small_rgba()), cat({gama(45455), chrm})));
  ColorProfile profile = rgb->color.color_profile();
  const RGBColorSpace* space = profile.rgb();
  ASSERT_NE(space, nullptr);
  // The stored 45455 is divided by 100000.
  EXPECT_EQ(space->gamma, 0.45455f);
  EXPECT_EQ(space->red, (Chromaticity{0.64f, 0.33f}));
  EXPECT_EQ(space->white, (Chromaticity{0.3127f, 0.329f}));
}

TEST(PngDecode, EmbeddedProfileSurvivesAnSrgbChunkAndWritingBack) {
  // A file with both an iCCP and an sRGB chunk: the profile is what the pixels mean.
  std::vector<uint8_t> file;
  PngColorInfo info;
  info.icc_profile = ICCProfile::display_p3();
  ASSERT_TRUE(write_png(file, info,
                        *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{{9, 8, 7, 6}}}})));
  // The sRGB chunk is added after writing, so the file carries both it and the iCCP chunk.
  file = insert_before_idat(file, chunk("sRGB", {0}));

  auto decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  ASSERT_TRUE(decoded->color.icc_profile.has_value());
  // The sRGB intent is still reported even though the profile describes the colour.
  EXPECT_EQ(decoded->color.srgb_intent, uint8_t{0});
  EXPECT_TRUE(decoded->color.color_profile().icc() != nullptr);
  EXPECT_EQ(decoded->samples.bytes, (std::vector<uint8_t>{9, 8, 7, 6}));

  std::vector<uint8_t> rewritten;
  // The decoded colour information, profile included, is written with different pixels, and the
  // profile read back must be byte for byte the Display P3 one.
  ASSERT_TRUE(write_png(rewritten, decoded->color,
                        *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{}}})));
  auto again = decode_png(rewritten);
  ASSERT_TRUE(again.has_value()) << error_text(again);
  ASSERT_TRUE(again->color.icc_profile.has_value());
  auto expected = ICCProfile::display_p3().write_to_bytes();
  auto got = again->color.icc_profile->write_to_bytes();
  EXPECT_EQ(got, expected);
}

// PNG pixels are grey, RGB or palette colours: a profile of any other colour space fails naming
// both, and grey and RGB profiles are taken on either kind of image.
TEST(PngDecode, OnlyGreyAndRgbProfilesDescribeThePixels) {
  // Copies the sRGB profile and overwrites the four bytes at offset 16, the data colour space
  // signature of the ICC header, leaving the rest as it was.
  auto profile_of_space = [](std::string_view signature) {
    std::vector<uint8_t> bytes = ICCProfile::s_rgb().write_to_bytes();
    std::copy(signature.begin(), signature.end(), bytes.begin() + 16);
    return bytes;
  };
  struct Case {
    const char* space;
    int color_type;
    int bit_depth;
    const char* message;  // none when the image decodes with the profile
  };
  const Case cases[] = {
      {"CMYK", PNG_COLOR_TYPE_RGB, 8,
       "Unsupported color format: the PNG's ICC profile has colour space CMYK, which cannot "
       "describe its 8-bit RGB pixels"},
      {"CMYK", PNG_COLOR_TYPE_GRAY, 16,
       "Unsupported color format: the PNG's ICC profile has colour space CMYK, which cannot "
       "describe its 16-bit Grayscale pixels"},
      {"CMYK", PNG_COLOR_TYPE_PALETTE, 8,
       "Unsupported color format: the PNG's ICC profile has colour space CMYK, which cannot "
       "describe its 8-bit Palette pixels"},
      {"Lab ", PNG_COLOR_TYPE_RGBA, 8,
       "Unsupported color format: the PNG's ICC profile has colour space Lab, which cannot "
       "describe its 8-bit RGB Alpha pixels"},
      {"RGB ", PNG_COLOR_TYPE_GRAY, 8, nullptr},
      {"GRAY", PNG_COLOR_TYPE_RGB, 8, nullptr},
      {"GRAY", PNG_COLOR_TYPE_GRAY_ALPHA, 8, nullptr},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> profile = profile_of_space(c.space);
    ASSERT_LT(profile.size(), 65536u);
    // Samples per pixel for each PNG colour type; palette and grey take one.
    const size_t samples = c.color_type == PNG_COLOR_TYPE_RGB          ? 3
                           : c.color_type == PNG_COLOR_TYPE_RGBA       ? 4
                           : c.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    // Three rows of five pixels, all zero; c.bit_depth / 8 is 1 or 2 here, since every case is 8
    // or 16 bits.
    PngSpec spec{.color_type = c.color_type,
                 .bit_depth = c.bit_depth,
                 .rows = std::vector<uint8_t>(5 * 3 * samples * size_t(c.bit_depth / 8), 0)};
    // One palette entry, so the all-zero indices are all in range.
    if (c.color_type == PNG_COLOR_TYPE_PALETTE) spec.palette = {png_color{1, 2, 3}};
    auto decoded = decode_png(insert_before_idat(make_png(spec), iccp_chunk(profile)));
    const std::string label =
        std::string(c.space) + " on colour type " + std::to_string(c.color_type);
    // A refused profile must give the exact message, which names both the profile's space and the
    // pixel format.
    if (c.message) {
      EXPECT_EQ(error_text(decoded), c.message) << label;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << label << ": " << error_text(decoded);
    ASSERT_TRUE(decoded->color.icc_profile.has_value()) << label;
    EXPECT_EQ(decoded->color.icc_profile->write_to_bytes(), profile) << label;
    EXPECT_EQ(decoded->samples.bytes, spec.rows) << label;
  }
}

// The check sees the header's size and layout and can end the decode before the image data is
// read: an image whose data ends halfway gets the check's error, not the data's.
TEST(PngDecode, TheHeaderCheckRunsBeforeTheImageData) {
  struct Seen {
    uint32_t width, height;
    ColorType type;
    uint8_t depth;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  // Records what it is shown and refuses, so the test can tell whether it ran and with which
  // values.
  auto refuse = [&](uint32_t width, uint32_t height, ColorType type,
                    uint8_t depth) -> Result<void> {
    seen.push_back({width, height, type, depth});
    return invalid_input("no room");
  };
  // Half the rows of 1000 x 1000 RGBA, data enough to be inflated: without a check the decode
  // starts on it.
  const std::vector<uint8_t> claims_more =
      zeros_png({.width = 1000, .height = 1000}, 500 * (1 + 1000 * 4));
  // Without a check, the short data fails; with the refusing check, its own message comes back, so
  // the check ran before the image data was inflated.
  EXPECT_EQ(error_text(decode_png(claims_more)), "PNG cannot load data");
  EXPECT_EQ(error_text(decode_png(claims_more, refuse)), "Invalid input: no room");
  // Called once, with the header's size, colour type and depth.
  EXPECT_EQ(seen, (std::vector<Seen>{{1000, 1000, ColorType::RGBAlpha, 8}}));

  auto allow = [&](uint32_t width, uint32_t height, ColorType type, uint8_t depth) -> Result<void> {
    seen.push_back({width, height, type, depth});
    return {};
  };
  seen.clear();
  const PngSpec grey{
      .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 16, .rows = pattern(5 * 3 * 2)};
  // A check that accepts lets the decode go on to the full samples.
  auto decoded = decode_png(make_png(grey), allow);
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->samples.bytes, grey.rows);
  EXPECT_EQ(seen, (std::vector<Seen>{{5, 3, ColorType::Grayscale, 16}}));
}

// Float channels are clamped and rounded to 16 bits: 1.5 gives 0xFFFF, -0.2 gives 0, 0.5 gives
// 0x8000 and 1.0 gives 0xFFFF.
TEST(PngDecode, FloatPixelsWriteAndReadBackAs16Bit) {
  auto texture =
      *CPUTexture::make(PixelRows<PixelRGBAF32>{{PixelRGBAF32{{1.5f, -0.2f, 0.5f, 1.0f}}}});
  std::vector<uint8_t> file;
  ASSERT_TRUE(write_png(file, PngColorInfo{}, texture));
  auto decoded = decode_png(file);
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->samples.bit_depth, 16);
  EXPECT_EQ(decoded->samples.bytes,
            (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x80, 0x00, 0xFF, 0xFF}));
}

TEST(PngDecode, Failures) {
  const std::vector<uint8_t> good = make_png(small_rgba());
  // A 5 by 3 image at 16 bits, 8 bytes a pixel, whose IHDR size is rewritten in the wrapping case
  // below.
  const std::vector<uint8_t> good16 = make_png(
      {.width = 5, .height = 3, .bit_depth = 16, .rows = std::vector<uint8_t>(5 * 3 * 8, 9)});
  // An iCCP payload: name "_", its zero terminator, compression method 0, then a zlib stream of
  // 100 bytes of 7, far too short to be a profile.
  std::vector<uint8_t> bad_profile(100, 7);
  std::vector<uint8_t> iccp = {'_', 0, 0};
  auto compressed = testing::zlib_stored(bad_profile);
  iccp.insert(iccp.end(), compressed.begin(), compressed.end());
  auto corrupt_idat = good;
  // XORs six bytes near the end of the file, which lie in the image data ahead of the closing
  // chunks.
  for (size_t i = 0; i < 6; ++i) corrupt_idat[good.size() - 30 + i] ^= 0x5A;
  std::vector<uint8_t> long_claim = ICCProfile::s_rgb().write_to_bytes();
  long_claim[3] += 4;  // the length field four bytes past the profile's end
  std::vector<uint8_t> damaged_iccp = iccp_chunk(ICCProfile::s_rgb().write_to_bytes());
  damaged_iccp[damaged_iccp.size() - 5] ^= 1;  // the CRC no longer matches
  std::vector<uint8_t> method_one = iccp_chunk(ICCProfile::s_rgb().write_to_bytes());
  // Takes the bare payload out of the chunk, dropping length, type and CRC, so that after the
  // method byte changes it is rechunked with a matching CRC and only the method is wrong.
  std::vector<uint8_t> method_one_data(method_one.begin() + 8, method_one.end() - 4);
  method_one_data[2] = 1;
  // Name "p", terminator, method 0, and a zlib stream of zeros that inflates to one byte more than
  // kMaxPngProfileBytes.
  std::vector<uint8_t> bomb = {'p', 0, 0};
  const auto zeros = testing::zlib_zeros(kMaxPngProfileBytes + 1);
  bomb.insert(bomb.end(), zeros.begin(), zeros.end());

  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    std::string message;
  };
  // Files that cannot be read as far as the header fail with "Could not read PNG info", damaged or
  // missing image data with "PNG cannot load data", and every profile fault with "ICC Profile
  // corrupted".
  const Case cases[] = {
      {"empty", {}, "Internal error: Could not read PNG info"},
      {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8),
       "Internal error: Could not read PNG info"},
      {"a JPEG",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'},
       "Internal error: Could not read PNG info"},
      {"cut inside IHDR", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "Internal error: Could not read PNG info"},
      {"cut inside IDAT", std::vector<uint8_t>(good.begin(), good.end() - 20),
       "PNG cannot load data"},
      {"damaged IDAT", corrupt_idat, "PNG cannot load data"},
      {"frame control before the image",
       insert_before_idat(good, chunk("fcTL", std::vector<uint8_t>(26, 0))),
       "Internal error: PNGs with frames are not yet supported"},
      {"100-byte profile", insert_before_idat(good, chunk("iCCP", iccp)), "ICC Profile corrupted"},
      {"profile whose length field passes its end",
       insert_before_idat(good, iccp_chunk(long_claim)), "ICC Profile corrupted"},
      {"profile chunk whose CRC is damaged", insert_before_idat(good, damaged_iccp),
       "ICC Profile corrupted"},
      {"profile in an unknown compression method",
       insert_before_idat(good, chunk("iCCP", method_one_data)), "ICC Profile corrupted"},
      {"profile that inflates past the bound", insert_before_idat(good, chunk("iCCP", bomb)),
       "ICC Profile corrupted"},
      {"header claims 2^31-1 squared pixels", with_ihdr_size(good, 0x7FFFFFFF, 0x7FFFFFFF),
       "PNG cannot load data"},
      // 8 bytes a pixel × width × height is 2^64 + 537552: wrapped, it would pass the bound and
      // ask for two billion rows.
      {"header whose size product wraps", with_ihdr_size(good16, 1073764994, 2147437309),
       "PNG cannot load data"},
      {"zero width", with_ihdr_size(good, 0, 3), "Internal error: Could not read PNG info"},
  };
  // Each case must give exactly its message, not just any failure.
  for (const Case& c : cases) EXPECT_EQ(error_text(decode_png(c.file)), c.message) << c.label;

  // Animation control without a frame control before the image: the default image decodes.
  auto still = decode_png(insert_before_idat(good, chunk("acTL", be32s({1, 0}))));
  ASSERT_TRUE(still.has_value()) << error_text(still);
  EXPECT_EQ(still->samples.bytes, small_rgba().rows);
}

// A palette image built chunk by chunk: libpng's writer objects to indices past the palette.
// `rows` are the packed rows without their filter bytes.
std::vector<uint8_t> indexed_png(uint8_t depth, const std::vector<uint8_t>& rows,
                                 const std::vector<uint8_t>& palette) {
  // Always 5 by 2; rows holds both packed rows back to back, so each row is half of it.
  const uint32_t width = 5, height = 2;
  const size_t row_bytes = rows.size() / height;
  std::vector<uint8_t> ihdr = be32s({width, height});
  // Depth, colour type 3 for palette, then compression, filter and interlace methods, all 0.
  ihdr.insert(ihdr.end(), {depth, 3, 0, 0, 0});
  std::vector<uint8_t> filtered;
  for (size_t y = 0; y < height; ++y) {
    // Filter type 0 leaves each row unchanged, so the packed bytes are the image data as given.
    filtered.push_back(0);
    filtered.insert(filtered.end(), rows.begin() + long(y * row_bytes),
                    rows.begin() + long((y + 1) * row_bytes));
  }
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Chunks in the order PNG requires; the stored zlib stream stores the rows without compressing
  // them.
  for (const auto& c : {chunk("IHDR", ihdr), chunk("PLTE", palette),
                        chunk("IDAT", testing::zlib_stored(filtered)), chunk("IEND", {})})
    file.insert(file.end(), c.begin(), c.end());
  return file;
}

TEST(PngDecode, AnImageOverTheDecodeBoundIsRefusedEvenWithAllItsData) {
  // The same builder at a small size gives a file that decodes, so the data is complete.
  auto small = decode_png(zero_rgba_png(300, 7));
  ASSERT_TRUE(small.has_value()) << error_text(small);
  // 300 × 7 pixels of four zero bytes.
  EXPECT_EQ(small->samples.bytes, std::vector<uint8_t>(300 * 7 * 4, 0));

  // One row more than 2^30 bytes of samples: only the bound can refuse it.
  EXPECT_EQ(error_text(decode_png(zero_rgba_png(16384, 16385))), "PNG cannot load data");
}

// Deflate inflates at most 1032 bytes from each byte, so image data of fewer than a 1032nd of
// the filtered rows cannot fill the frame. Zero images written at zlib's best compression come
// close to that ratio and decode; files whose data is far shorter fail as a truncated file does.
TEST(PngDecode, ImageDataTooShortForItsFrameFailsAndTheDensestLegalDataDecodes) {
  // Zero rows for grey (one sample) or RGBA (four): 4096-wide 1-bit grey is 512 bytes a row; the
  // spec asks for zlib's best compression.
  auto zeros = [](PngSpec spec) {
    const uint64_t bits =
        uint64_t(spec.width) * spec.bit_depth * (spec.color_type == PNG_COLOR_TYPE_RGBA ? 4 : 1);
    spec.rows.assign(size_t((bits + 7) / 8 * spec.height), 0);
    spec.compression_level = 9;
    return spec;
  };
  // Each of these must decode to its all-zero rows, close as they come to the inflation bound.
  const PngSpec legal[] = {
      zeros({.width = 1, .height = 65536, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1}),
      zeros({.width = 65536, .height = 1}),
      // Passes without columns (one pixel wide) or without rows (one row tall) have no filter
      // bytes either.
      zeros({.width = 1,
             .height = 65536,
             .color_type = PNG_COLOR_TYPE_GRAY,
             .bit_depth = 8,
             .interlaced = true}),
      zeros({.width = 65536, .height = 1, .interlaced = true}),
      zeros({.width = 4096, .height = 4096, .color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1}),
      zeros({.width = 1024, .height = 1024, .bit_depth = 16}),
      // Several IDAT chunks, each alone far too short for the image.
      zeros({.width = 2048, .height = 2048}),
      zeros({.width = 2048, .height = 2048, .interlaced = true}),
  };
  for (const PngSpec& spec : legal) {
    const std::vector<uint8_t> file = make_png(spec);
    auto decoded = decode_png(file);
    ASSERT_TRUE(decoded.has_value())
        << spec.width << " x " << spec.height << ", " << spec.bit_depth << "-bit type "
        << spec.color_type << (spec.interlaced ? " interlaced" : "") << " in " << file.size()
        << " bytes: " << error_text(decoded);
    EXPECT_EQ(decoded->samples.bytes, spec.rows);
  }

  // 16384 × 16384 × 4 bytes is 2^30, under the bound, so the decode is refused for its short data
  // alone.
  const PngSpec interlaced_rgba = {.width = 16384, .height = 16384, .interlaced = true};
  // The first Adam7 pass: every eighth row and column.
  const uint64_t first_pass = 2048 * (1 + 2048 * 4);
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
  };
  // Each file has a header promising far more data than its IDAT can inflate to.
  const Case lying[] = {
      {"16384 x 16384 RGBA interlaced, its first pass only",
       zeros_png(interlaced_rgba, first_pass)},
      {"16384 x 16384 RGBA, 64 of its rows",
       zeros_png({.width = 16384, .height = 16384}, 64 * (1 + 16384 * 4))},
      {"32768 x 32768 grey 1-bit interlaced, its first pass only",
       zeros_png({.width = 32768,
                  .height = 32768,
                  .color_type = PNG_COLOR_TYPE_GRAY,
                  .bit_depth = 1,
                  .interlaced = true},
                 4096 * (1 + 4096 / 8))},
      {"a 5 x 3 image's data under an 8000 x 8000 header",
       with_ihdr_size(make_png(small_rgba()), 8000, 8000)},
  };
  // Each is refused with the PngCannotLoadData error, not some other failure.
  for (const Case& c : lying) {
    auto decoded = decode_png(c.file);
    ASSERT_FALSE(decoded.has_value()) << c.label;
    EXPECT_TRUE(decoded.error().is<errors::PngCannotLoadData>()) << c.label;
    EXPECT_EQ(decoded.error().message(), "PNG cannot load data") << c.label;
  }
}

TEST(PngDecode, PaletteIndicesBeyondThePaletteFail) {
  // Palettes of two and three RGB entries, three bytes each.
  const std::vector<uint8_t> two = {10, 20, 30, 40, 50, 60};
  const std::vector<uint8_t> three = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  struct Case {
    std::string label;
    std::vector<uint8_t> file;
    bool decodes;
  };
  const Case cases[] = {
      {"8-bit index 2 of 2 entries", indexed_png(8, {0, 1, 1, 0, 1, 1, 0, 2, 1, 0}, two), false},
      {"2-bit index 3 of 3 entries, last pixel", indexed_png(2, {0x12, 0x00, 0x00, 0xC0}, three),
       false},
      {"2-bit indices below 3 entries", indexed_png(2, {0x12, 0x80, 0x21, 0x40}, three), true},
      // Bits after the fifth pixel pad the row; they are no index.
      {"2-bit padding bits set", indexed_png(2, {0x12, 0x3F, 0x21, 0x7F}, three), true},
      {"1-bit indices of 2 entries", indexed_png(1, {0xA8, 0x50}, two), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(decode_png(c.file)), c.decodes ? "ok" : "PNG cannot load data") << c.label;
  }
}

TEST(PngDecode, FromFile) {
  TemporaryFolder folder;
  // Writes the bytes to a file in the temporary folder and returns its path.
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  };
  auto decoded = decode_png_file(write("small.png", make_png(small_rgba())));
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->samples.bytes, small_rgba().rows);
  // A file of several read buffers: rows of noise that barely compress.
  PngSpec noisy;
  noisy.width = 64;
  noisy.height = 64;
  uint32_t state = 1;
  for (int i = 0; i < 64 * 64 * 4; ++i) {
    // A linear congruential generator whose top byte gives each sample, so the rows barely
    // compress.
    state = state * 1103515245u + 12345u;
    noisy.rows.push_back(uint8_t(state >> 24));
  }
  const std::vector<uint8_t> noisy_file = make_png(noisy);
  // The file needs more than two reads of kPngFileBufferBytes, so reads are joined across buffers.
  ASSERT_GT(noisy_file.size(), 2 * kPngFileBufferBytes);
  decoded = decode_png_file(write("noisy.png", noisy_file));
  ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
  EXPECT_EQ(decoded->samples.bytes, noisy.rows);

  // What cannot be opened as a file, a FIFO without a writer included, fails at once.
  const fs::path fifo = folder.path() / "frame.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A missing path, a FIFO with no writer and a directory each fail with the same message.
  for (const std::string& path :
       {std::string("/nonexistent/zanbrel.png"), fifo.string(), folder.path().string()}) {
    EXPECT_EQ(error_text(decode_png_file(path)), "Failed to open the file") << path;
  }
  // A sparse file one byte over the cap is refused by its size, unread.
  const fs::path huge = folder.path() / "huge.png";
  // Creates an empty file that resize_file then extends, without writing its bytes.
  std::ofstream{huge};
  fs::resize_file(huge, kMaxPngFileBytes + 1);
  // The limit in the message is 1073741824, 2^30 bytes.
  EXPECT_EQ(error_text(decode_png_file(huge.string())),
            "IO error: " + huge.string() + " is larger than the limit of 1073741824 bytes");
}

}  // namespace
}  // namespace zanbrel
