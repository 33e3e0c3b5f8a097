// Texture upload: the CPU conversions of every layout and bit depth (transparency, palettes,
// half floats, padded rows), the refusals, and round trips through a device texture, with and
// without reduction to the context's maximum side, and the GPU memory budget judged from a header
// alone, before a PNG's pixels are decoded.
#include "image_recipe/src/texture/upload.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/image/png_image.hpp"
#include "image_recipe/src/texture/upload_budget.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/cpu/private_tmpdir.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a buffer as the optional span that the upload functions take for transparency and palette
// bytes. The span only views `b`, so `b` must outlive every use of the result.
std::optional<std::span<const uint8_t>> opt(const Bytes& b) { return std::span<const uint8_t>(b); }

// The first `n` bytes of row `y`.
Bytes row_pixels(const UploadRows& rows, uint32_t y, size_t n) {
  // Rows are stored `bytes_per_row` apart, so row `y` starts at `y * bytes_per_row`. With a stride
  // of 512, row 1 starts at byte 512.
  const auto start = rows.rows.begin() + ptrdiff_t(size_t(y) * rows.bytes_per_row);
  return Bytes(start, start + ptrdiff_t(n));
}

// Pixel bytes per row are rounded up to the next multiple of 256. 100 RGBA8 pixels take 400 bytes,
// so the row is 512. 64 pixels take exactly 256. 100 half-float pixels take 800, so the row is
// 1024. A single half-float pixel takes 8, so the row is 256.
TEST(UploadRows, RowsArePaddedToMultiplesOf256WithZeros) {
  struct Case {
    uint32_t width;
    bool sixteen;
    uint32_t bytes_per_row;
  };
  for (const Case c :
       {Case{100, false, 512}, Case{64, false, 256}, Case{100, true, 1024}, Case{1, true, 256}}) {
    // Each case has two rows of RGB samples, with two bytes per sample at 16 bits. The fill is
    // non-zero, so any zero found past the pixels can only be padding.
    const Bytes samples(size_t(c.width) * 2 * 3 * (c.sixteen ? 2 : 1), 0x7F);
    const auto rows = c.sixteen
                          ? rgbaf16_rows(samples, c.width, 2, ColorType::RGB, std::nullopt)
                          : rgba8unorm_rows(samples, c.width, 2, ColorType::RGB, std::nullopt);
    ASSERT_TRUE(rows.has_value()) << rows.error().message();
    EXPECT_EQ(rows->bytes_per_row, c.bytes_per_row) << c.width;
    ASSERT_EQ(rows->rows.size(), size_t(c.bytes_per_row) * 2);
    // Width times 4 bytes for RGBA8, or 8 bytes for four half floats; the padding check starts
    // here.
    const size_t pixels = size_t(c.width) * (c.sixteen ? 8 : 4);
    for (uint32_t y = 0; y < 2; ++y)
      for (size_t i = pixels; i < c.bytes_per_row; ++i)
        ASSERT_EQ(rows->rows[y * c.bytes_per_row + i], 0);
  }
}

// A transparency entry is read as big-endian 16-bit values, one per channel, and only an exact
// match makes a pixel transparent. {1, 8} is 264, which no 8-bit sample can equal. A grey entry
// under two bytes, or an RGB entry under six, is ignored. RGBA keeps its own alpha. CMYK's four
// samples are copied straight into the four RGBA bytes.
TEST(UploadRows, EightBitLayoutsBecomeRgbaWithTransparencyAsAlpha) {
  struct Case {
    const char* name;
    ColorType type;
    Bytes samples;  // two pixels
    std::optional<Bytes> transparency;
    Bytes expected;
  };
  const Case cases[] = {
      {"grey tRNS matches", ColorType::Grayscale, {7, 8}, Bytes{0, 8}, {7, 7, 7, 255, 8, 8, 8, 0}},
      {"grey tRNS above 255 never matches",
       ColorType::Grayscale,
       {7, 8},
       Bytes{1, 8},
       {7, 7, 7, 255, 8, 8, 8, 255}},
      {"grey tRNS too short", ColorType::Grayscale, {0, 8}, Bytes{0}, {0, 0, 0, 255, 8, 8, 8, 255}},
      {"rgb tRNS matches all three",
       ColorType::RGB,
       {1, 2, 3, 1, 2, 4},
       Bytes{0, 1, 0, 2, 0, 3},
       {1, 2, 3, 0, 1, 2, 4, 255}},
      {"rgb tRNS shorter than six bytes",
       ColorType::RGB,
       {1, 2, 3, 1, 2, 3},
       Bytes{0, 1, 0, 2, 0},
       {1, 2, 3, 255, 1, 2, 3, 255}},
      {"grey alpha",
       ColorType::GrayscaleAlpha,
       {9, 100, 200, 0},
       std::nullopt,
       {9, 9, 9, 100, 200, 200, 200, 0}},
      {"rgba unchanged, tRNS ignored",
       ColorType::RGBAlpha,
       {1, 2, 3, 4, 5, 6, 7, 8},
       Bytes{0, 1, 0, 2, 0, 3},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"cmyk lands in rgba",
       ColorType::CMYK,
       {10, 20, 30, 40, 50, 60, 70, 80},
       std::nullopt,
       {10, 20, 30, 40, 50, 60, 70, 80}},
  };
  for (const Case& c : cases) {
    // Turns the case's owned bytes into a span that points into `cases`, which outlives the call.
    const auto t = c.transparency ? opt(*c.transparency) : std::nullopt;
    // Each case is two pixels wide and one row high.
    const auto rows = rgba8unorm_rows(c.samples, 2, 1, c.type, t);
    ASSERT_TRUE(rows.has_value()) << c.name;
    // Only the 8 pixel bytes are compared; the zero padding up to 256 is left out.
    EXPECT_EQ(row_pixels(*rows, 0, 8), c.expected) << c.name;
  }
}

TEST(UploadRows, SixteenBitSamplesBecomeHalfFloatsAndCompareTransparencyInFull) {
  // Grey-alpha (0xFFFF, 0x8000) → (1, 1, 1, 0.5); 0x4000 ÷ 65535 rounds to the half 0.25.
  const Bytes ga = {0xFF, 0xFF, 0x80, 0x00, 0x40, 0x00, 0x00, 0x00};
  // Each grey-alpha pixel is two big-endian 16-bit samples, 4 bytes in all; two pixels take the 8
  // bytes above.
  const auto rows = rgbaf16_rows(ga, 2, 1, ColorType::GrayscaleAlpha, std::nullopt);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(row_pixels(*rows, 0, 16), (Bytes{0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x38,  //
                                             0x00, 0x34, 0x00, 0x34, 0x00, 0x34, 0x00, 0x00}));

  // A grey tRNS of 0x0102 matches only the exact 16-bit sample, not 0x0103.
  const Bytes grey = {0x01, 0x02, 0x01, 0x03};
  const Bytes trns = {0x01, 0x02};
  const auto g = rgbaf16_rows(grey, 2, 1, ColorType::Grayscale, opt(trns));
  ASSERT_TRUE(g.has_value());
  const Bytes pixels = row_pixels(*g, 0, 16);
  // Bytes 6–7 are pixel 0's alpha, now half 0.0 because 0x0102 matched. Bytes 14–15 are pixel 1's
  // alpha, 0x3C00 or 1.0, because 0x0103 did not match.
  EXPECT_EQ(pixels[6], 0x00);
  EXPECT_EQ(pixels[7], 0x00);
  EXPECT_EQ(pixels[14], 0x00);
  EXPECT_EQ(pixels[15], 0x3C);
}

// Packed samples are read from the most significant bit first and scaled to 0–255. A 1-bit sample
// is multiplied by 255, a 2-bit one by 85 and a 4-bit one by 17. So 0x31 splits into 3 and 1,
// which become 51 and 17.
TEST(UploadExpand, LowBitGreyScalesToFullRangeAndMatchesTransparencyBeforeScaling) {
  struct Case {
    uint8_t depth;
    Bytes packed;  // one row of four pixels
    Bytes grey;
  };
  const Case cases[] = {
      {1, {0b1010'0000}, {255, 0, 255, 0}},
      {2, {0b00'01'10'11}, {0, 85, 170, 255}},
      {4, {0x0F, 0x31}, {0, 255, 51, 17}},
  };
  for (const Case& c : cases) {
    // Four pixels in one row; no transparency, so every alpha is opaque.
    const auto rgba = expand_low_bit_grey(c.packed, 4, 1, c.depth, std::nullopt);
    ASSERT_TRUE(rgba.has_value());
    for (size_t x = 0; x < 4; ++x) {
      EXPECT_EQ((*rgba)[4 * x], c.grey[x]) << int(c.depth) << " x=" << x;
      EXPECT_EQ((*rgba)[4 * x + 3], 255);
    }
  }
  // Two rows of three 1-bit pixels, each row starting on its own byte; tRNS 1 clears white.
  const Bytes packed = {0b1000'0000, 0b0110'0000};
  const Bytes trns = {0, 1};
  const auto rgba = expand_low_bit_grey(packed, 3, 2, 1, opt(trns));
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(*rgba, (Bytes{255, 255, 255, 0,   0,   0,   0,   255, 0,   0,   0,   255,  //
                          0,   0,   0,   255, 255, 255, 255, 0,   255, 255, 255, 0}));
}

// Index 2 takes red 30 from its one byte and zero for the missing green and blue. Indices 3 and 4
// are past the palette and give black. Alpha comes from the tRNS byte at the index (0, 128, 64,
// 5), or 255 for index 4, which tRNS does not reach.
TEST(UploadExpand, PaletteIndicesPastTheEndAreBlackWithAlphaFromTransparency) {
  // Two full entries and a third with only its red byte.
  const Bytes palette = {10, 11, 12, 20, 21, 22, 30};
  const Bytes trns = {0, 128, 64, 5};
  const Bytes indices = {0, 1, 2, 3, 4};
  const auto rgba = expand_palette(indices, 5, 1, 8, palette, opt(trns));
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(*rgba, (Bytes{10, 11, 12, 0, 20, 21, 22, 128, 30, 0, 0, 64, 0, 0, 0, 5, 0, 0, 0, 255}));

  // The 2-bit indices unpack as 1, 0, 3, 2. Index 3 is past the palette, so it is black. With no
  // tRNS, every alpha is 255.
  const Bytes two_bit = {0b01'00'11'10};
  const auto packed = expand_palette(two_bit, 4, 1, 2, palette, std::nullopt);
  ASSERT_TRUE(packed.has_value());
  EXPECT_EQ(*packed, (Bytes{20, 21, 22, 255, 10, 11, 12, 255, 0, 0, 0, 255, 30, 0, 0, 255}));
}

// Each refusal is checked by the error variant's position, not its text. 9 one-bit pixels need 2
// bytes a row, so two rows need 4 bytes but get 3. Two 8-bit indices by two rows also need 4. A
// zero side is refused outright, and only depths the expander handles are accepted.
TEST(UploadExpand, ShortBuffersZeroSidesAndBadDepthsAreRefusedBeforeReading) {
  const Bytes palette = {1, 2, 3};
  const Bytes three(3, 0);
  // Positions of the variants in the error list; `position()` on a returned error is compared
  // against them.
  const size_t invalid = kErrorPosition<errors::InvalidInput>;
  const size_t depth = kErrorPosition<errors::UnexpectedBitDepth>;
  struct Case {
    const char* name;
    Result<std::vector<uint8_t>> result;
    size_t position;
  };
  // Every call runs while the array is built, so each case holds its own finished result.
  Case cases[] = {
      {"grey rows short", expand_low_bit_grey(three, 9, 2, 1, std::nullopt), invalid},
      {"grey zero width", expand_low_bit_grey(three, 0, 2, 1, std::nullopt), invalid},
      {"grey depth 8", expand_low_bit_grey(three, 3, 1, 8, std::nullopt), depth},
      {"palette rows short", expand_palette(three, 2, 2, 8, palette, std::nullopt), invalid},
      {"palette zero height", expand_palette(three, 2, 0, 8, palette, std::nullopt), invalid},
      {"palette depth 16", expand_palette(three, 1, 1, 16, palette, std::nullopt), depth},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().position(), c.position) << c.name;
  }
  // RGB at 2×1 and 8 bits needs 6 bytes, and at 1×1 and 16 bits also 6, against 3 given. A 0×0
  // grey image is refused even though it needs no bytes.
  for (const auto& rows : {rgba8unorm_rows(three, 2, 1, ColorType::RGB, std::nullopt),
                           rgbaf16_rows(three, 1, 1, ColorType::RGB, std::nullopt),
                           rgba8unorm_rows(three, 0, 0, ColorType::Grayscale, std::nullopt)}) {
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().position(), invalid) << rows.error().message();
  }
  // A palette layout is not converted here; it is refused with an unsupported-format error that
  // names "Palette".
  const auto palette_rows = rgba8unorm_rows(three, 1, 1, ColorType::Palette, std::nullopt);
  ASSERT_FALSE(palette_rows.has_value());
  EXPECT_EQ(palette_rows.error().message(),
            Error(errors::UnsupportedColorFormat{"Palette"}).message());
}

// One context with the device's own maximum and one whose maximum side is 4.
class UploadGpu : public ::testing::Test {
 protected:
  // The contexts are built once for the suite: the default one, one with a maximum side of 4, one
  // with a 2048-byte budget and one with the same budget plus a maximum side of 64. A failed
  // ASSERT returns from this function early and leaves the later pointers null. That is why each
  // test first checks its own context for null.
  static void SetUpTestSuite() {
    // Made first; the PNG test writes its files into this directory.
    tmpdir_ = new PrivateTmpdir;
    auto made = block_on(Context::create(context::current_dir_root_path()));
    ASSERT_TRUE(made) << made.error().message();
    context_ = new Context(std::move(*made));
    auto small = block_on(
        Context::create_with_options(context::current_dir_root_path(), ContextOptions{4u}));
    ASSERT_TRUE(small) << small.error().message();
    small_ = new Context(std::move(*small));
    ContextOptions budget;
    budget.gpu_memory_budget = 2048;
    auto budgeted =
        block_on(Context::create_with_options(context::current_dir_root_path(), budget));
    ASSERT_TRUE(budgeted) << budgeted.error().message();
    budgeted_ = new Context(std::move(*budgeted));
    // `budget` still carries the 2048-byte budget, so this context has both limits.
    budget.max_texture_dimension = 64;
    auto small_budgeted =
        block_on(Context::create_with_options(context::current_dir_root_path(), budget));
    ASSERT_TRUE(small_budgeted) << small_budgeted.error().message();
    small_budgeted_ = new Context(std::move(*small_budgeted));
  }
  // Deletes in the reverse order of creation and nulls the pointers, so a later suite sees none of
  // them.
  static void TearDownTestSuite() {
    delete small_budgeted_;
    delete budgeted_;
    delete small_;
    delete context_;
    delete tmpdir_;
    small_budgeted_ = budgeted_ = small_ = context_ = nullptr;
    tmpdir_ = nullptr;
  }

  // Reads layer 0 of the texture back from the device and narrows each element to a byte. On
  // failure it records a non-fatal failure and returns an empty buffer, so the caller's comparison
  // fails instead of reading an empty optional.
  static Bytes read_back(const Context& context, const TextureHandle& handle) {
    auto read = gpu::read_texture_layer_blocking(context.device(), handle.texture(), 0);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().describe());
    if (!read) return {};
    Bytes out(read->size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t((*read)[i]);
    return out;
  }

  static inline PrivateTmpdir* tmpdir_ = nullptr;
  static inline Context* context_ = nullptr;
  static inline Context* small_ = nullptr;
  static inline Context* budgeted_ = nullptr;        // 2048 bytes of GPU memory
  static inline Context* small_budgeted_ = nullptr;  // 2048 bytes and a maximum side of 64
};

// The header-only judgement refuses exactly the uploads the upload itself refuses, with the same
// text: at the budget's boundary for both formats, where row padding tips the staging buffer over,
// and for images judged at the size the reduction leaves them.
TEST_F(UploadGpu, TheHeaderJudgementMatchesTheUploadAtTheBudgetBoundary) {
  // The figures count texture bytes plus staging bytes. RGBA 64×4 is 1024 + 1024 = 2048, exactly
  // the budget, which is allowed; one more row makes 2560. 16-bit grey at 32 wide is also 256
  // bytes a row as half floats. A palette at 48 wide has 5 rows: 960 + 1280 = 2240. Reduced images
  // are judged at their new size, and 1000×1 scales to a height of zero.
  ASSERT_NE(small_budgeted_, nullptr);
  struct Case {
    const char* name;
    uint32_t width, height;
    ColorType type;
    uint8_t depth;
    bool fits;
  };
  const Case cases[] = {
      {"rgba at the budget", 64, 4, ColorType::RGBAlpha, 8, true},
      {"rgba one row over", 64, 5, ColorType::RGBAlpha, 8, false},
      {"16-bit grey at the budget", 32, 4, ColorType::Grayscale, 16, true},
      {"16-bit grey one row over", 32, 5, ColorType::Grayscale, 16, false},
      // 192 bytes a row as a texture, 256 as staging: 1920 bytes unpadded would fit.
      {"palette of four padded rows", 48, 4, ColorType::Palette, 8, true},
      {"palette whose padded rows pass it", 48, 5, ColorType::Palette, 8, false},
      {"2-bit grey reduced from 128 x 8 to 64 x 4", 128, 8, ColorType::Grayscale, 2, true},
      {"rgb reduced from 128 x 10 to 64 x 5", 128, 10, ColorType::RGB, 8, false},
      {"reduced to no rows at all", 1000, 1, ColorType::RGB, 8, false},
  };
  // 256 entries, so every 8-bit index falls inside the palette.
  const Bytes palette(256 * 3, 1);
  for (const Case& c : cases) {
    // The judgement receives only the width, height and bit depth, never any pixel bytes.
    const auto judged = check_upload_fits_budget(*small_budgeted_, c.width, c.height, c.depth);
    const size_t samples = c.type == ColorType::Grayscale || c.type == ColorType::Palette ? 1
                           : c.type == ColorType::RGB                                     ? 3
                                                                                          : 4;
    // Twice the 8-bit size covers the 16-bit case, and the fitting cases show the surplus is
    // accepted.
    const Bytes bytes(c.width * c.height * samples * 2, 0);
    const auto uploaded =
        bytes_to_texture(*small_budgeted_, bytes, c.width, c.height, c.type, c.depth,
                         c.type == ColorType::Palette ? opt(palette) : std::nullopt, std::nullopt);
    EXPECT_EQ(judged.has_value(), c.fits) << c.name;
    ASSERT_EQ(uploaded.has_value(), c.fits) << c.name;
    if (!c.fits) {
      // Only refusals have a text to compare; for the fitting cases, agreement on success is
      // enough.
      EXPECT_EQ(judged.error().message(), uploaded.error().message()) << c.name;
    }
  }
}

// An RGBA image of 64 x h pixels takes 256 h bytes as a texture and as its staging rows.
TEST_F(UploadGpu, AnUploadPastTheGpuMemoryBudgetIsRefusedNamingBothFigures) {
  ASSERT_NE(budgeted_, nullptr);
  // 64 pixels × 4 bytes gives rows of exactly 256, so nothing is padded. The read-back equals the
  // input, and texture plus staging is 2048, at the budget.
  const Bytes four_rows(64 * 4 * 4, 9);
  auto fits = bytes_to_texture(*budgeted_, four_rows, 64, 4, ColorType::RGBAlpha, 8, std::nullopt,
                               std::nullopt);
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  EXPECT_EQ(read_back(*budgeted_, *fits), four_rows);

  // A fifth row brings each half to 1280, 2560 in all, which is the figure in the message.
  const Bytes five_rows(64 * 5 * 4, 9);
  auto refused = bytes_to_texture(*budgeted_, five_rows, 64, 5, ColorType::RGBAlpha, 8,
                                  std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<errors::InvalidInput>());
  EXPECT_EQ(refused.error().message(),
            "Invalid input: uploading a 64 x 5 image needs about 2560 bytes of GPU memory, more "
            "than the budget of 2048 bytes (set ZANBREL_GPU_MEMORY_BUDGET to change it)");
}

// A PNG is judged by its header before its image data is read: a header one row past the
// budget gets the budget's error although the data for that row is missing, and a header far
// past the device's side is judged at its reduced size, from a file or from bytes alike.
TEST_F(UploadGpu, APngTheBudgetCannotHoldIsRefusedBeforeItsDataIsRead) {
  ASSERT_NE(budgeted_, nullptr);
  const Bytes rows(64 * 4 * 4, 9);
  const Bytes fits = testing::make_png({.width = 64, .height = 4, .rows = rows});
  // The budgeted context keeps the device's own maximum side, so the last case is reduced to `max
  // × max`.
  const uint32_t max = budgeted_->max_texture_dimensions();
  const std::string budget_text =
      " bytes of GPU memory, more than the budget of 2048 bytes (set ZANBREL_GPU_MEMORY_BUDGET to "
      "change it)";
  struct Case {
    const char* name;
    Bytes file;
    std::string message;  // empty when the image fits
  };
  // The second case only rewrites the header. The budget error for 64×5 shows that the header was
  // judged before the missing fifth row could fail decoding. The third case expects `max × max ×
  // 8` bytes: four per pixel in the texture and four in staging.
  const Case cases[] = {
      {"fits", fits, ""},
      {"one row more than the data holds", testing::with_ihdr_size(fits, 64, 5),
       "Invalid input: uploading a 64 x 5 image needs about 2560" + budget_text},
      {"twice the device's side", testing::with_ihdr_size(fits, 2 * max, 2 * max),
       fmt::format("Invalid input: uploading a {0} x {0} image needs about {1}", max,
                   uint64_t(max) * max * 8) +
           budget_text},
  };
  for (const Case& c : cases) {
    // The same path is rewritten for each case. The temporary stream is closed at the end of the
    // statement, so the file is complete before it is read.
    const std::filesystem::path path = tmpdir_->path() / "image.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    // Both entry points must give the same outcome for the same bytes.
    for (const bool from_file : {false, true}) {
      const auto image = from_file ? PngImage::new_from_file(*budgeted_, path.string())
                                   : PngImage::new_from_bytes(*budgeted_, c.file);
      if (c.message.empty()) {
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().message();
        // The image's rows are 256 bytes, so its texture reads back exactly as the pixels given to
        // the PNG.
        EXPECT_EQ(read_back(*budgeted_, *image->texture()), rows) << c.name;
      } else {
        ASSERT_FALSE(image.has_value()) << c.name;
        EXPECT_EQ(image.error().message(), c.message) << c.name;
      }
    }
  }
}

// RGB rows of 100 pixels become 400-byte RGBA rows, padded to 512 for staging. The texture keeps
// the image size and reads back as 1200 unpadded bytes. `i * 7` wraps modulo 256, which gives each
// position a varied byte.
TEST_F(UploadGpu, PaddedRowsArriveInAnRgba8TextureOfTheImageSize) {
  ASSERT_NE(context_, nullptr);
  Bytes rgb;
  for (int i = 0; i < 100 * 3 * 3; ++i) rgb.push_back(uint8_t(i * 7));
  auto handle =
      bytes_to_texture(*context_, rgb, 100, 3, ColorType::RGB, 8, std::nullopt, std::nullopt);
  ASSERT_TRUE(handle.has_value()) << handle.error().message();
  EXPECT_EQ(handle->texture().width(), 100u);
  EXPECT_EQ(handle->texture().height(), 3u);
  EXPECT_EQ(handle->key().format, gpu::TextureFormat::RGBA8Unorm);
  const Bytes pixels = read_back(*context_, *handle);
  ASSERT_EQ(pixels.size(), 100u * 3 * 4);
  for (size_t p = 0; p < 300; ++p) {
    ASSERT_EQ(pixels[4 * p], rgb[3 * p]) << p;
    ASSERT_EQ(pixels[4 * p + 2], rgb[3 * p + 2]) << p;
    ASSERT_EQ(pixels[4 * p + 3], 255) << p;
  }
}

// Pixel 0 is (0xFFFF, 0x8000), giving grey 1.0 with alpha 0.5. Pixel 1 is (0, 0xFFFF), giving
// black with alpha 1.0. Half floats come out low byte first.
TEST_F(UploadGpu, SixteenBitImagesBecomeHalfFloatTextures) {
  ASSERT_NE(context_, nullptr);
  const Bytes ga = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  auto handle = bytes_to_texture(*context_, ga, 2, 1, ColorType::GrayscaleAlpha, 16, std::nullopt,
                                 std::nullopt);
  ASSERT_TRUE(handle.has_value()) << handle.error().message();
  EXPECT_EQ(handle->key().format, gpu::TextureFormat::RGBA16Float);
  EXPECT_EQ(read_back(*context_, *handle),
            (Bytes{0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x38,  //
                   0, 0, 0, 0, 0, 0, 0x00, 0x3C}));
}

// With a maximum side of 4, a larger image is scaled to fit while keeping its proportions. 5×5
// becomes 4×4. 4×5 has its width scaled by 4/5 to 3.2, which lands as 3. 8×2 halves to 4×1. An
// image within the limit keeps its size.
TEST_F(UploadGpu, ImagesAboveTheMaximumSideAreReducedAndOthersAreNot) {
  ASSERT_NE(small_, nullptr);
  struct Case {
    uint32_t width, height, texture_width, texture_height;
  };
  for (const Case c : {Case{4, 4, 4, 4}, Case{5, 5, 4, 4}, Case{4, 5, 3, 4}, Case{8, 2, 4, 1}}) {
    const Bytes grey(size_t(c.width) * c.height, 200);
    auto handle = bytes_to_texture(*small_, grey, c.width, c.height, ColorType::Grayscale, 8,
                                   std::nullopt, std::nullopt);
    ASSERT_TRUE(handle.has_value()) << handle.error().message();
    EXPECT_EQ(handle->texture().width(), c.texture_width) << c.width << "x" << c.height;
    EXPECT_EQ(handle->texture().height(), c.texture_height) << c.width << "x" << c.height;
    const Bytes pixels = read_back(*small_, *handle);
    ASSERT_EQ(pixels.size(), size_t(c.texture_width) * c.texture_height * 4);
    // The first byte is the red of grey 200, and the last is the alpha of the last pixel, opaque
    // because grey has no alpha.
    EXPECT_EQ(pixels[0], 200);
    EXPECT_EQ(pixels.back(), 255);
  }
}

TEST_F(UploadGpu, DispatchRefusesWhatItCannotUpload) {
  ASSERT_NE(context_, nullptr);
  const Bytes four(4, 0);
  const Bytes palette = {1, 2, 3};
  struct Case {
    const char* name;
    ColorType type;
    uint8_t depth;
    bool with_palette;
    uint32_t width, height;
    const char* message;
  };
  // A palette at depth 16 reports the depth, not the missing palette, so depth is checked first.
  // "rgba short" needs 8 bytes and "palette short" 5 indices, each more than the 4 given. Cases
  // with a null message check only that the upload is refused.
  const Case cases[] = {
      {"palette 16 without palette", ColorType::Palette, 16, false, 1, 1,
       "Unsupported PNG bit depth: 16"},
      {"palette missing", ColorType::Palette, 8, false, 1, 1, nullptr},
      {"grey depth 3", ColorType::Grayscale, 3, false, 1, 1, "Unsupported PNG bit depth: 3"},
      {"rgb depth 4", ColorType::RGB, 4, false, 1, 1, "Unsupported PNG bit depth: 4"},
      {"rgba short", ColorType::RGBAlpha, 8, false, 2, 1, nullptr},
      {"zero width", ColorType::Grayscale, 8, false, 0, 1, nullptr},
      {"palette short", ColorType::Palette, 8, true, 5, 1, nullptr},
  };
  for (const Case& c : cases) {
    auto handle = bytes_to_texture(*context_, four, c.width, c.height, c.type, c.depth,
                                   c.with_palette ? opt(palette) : std::nullopt, std::nullopt);
    ASSERT_FALSE(handle.has_value()) << c.name;
    if (c.message) {
      EXPECT_EQ(handle.error().message(), c.message) << c.name;
    }
  }
  // A missing palette at a supported depth gets its own unsupported-format text.
  auto missing =
      bytes_to_texture(*context_, four, 1, 1, ColorType::Palette, 8, std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(
      missing.error().message(),
      Error(errors::UnsupportedColorFormat{"Indexed PNG is missing its palette (PLTE)"}).message());
}

// The device is lost, and a new one installed, between the upload taking its texture and
// writing it: the upload reports the loss instead of finishing with the new device, and the next
// upload runs on the new device.
TEST_F(UploadGpu, ALossInTheMiddleFailsTheUploadAndTheNextRunsOnTheNewDevice) {
  // A separate context, so forcing a device loss cannot disturb the suite's shared contexts.
  auto made = block_on(Context::create(context::current_dir_root_path()));
  ASSERT_TRUE(made) << made.error().message();
  const Context context = std::move(*made);
  // 64 RGBA pixels make rows of exactly 256 bytes, so the read-back can be compared with the input
  // byte for byte.
  const Bytes pixels(64 * 2 * 4, 7);  // rows of 256 bytes go to the GPU as they are
  ::testing::internal::CaptureStderr();
  // The hook runs inside the upload. It loses the device and then installs a replacement before
  // the upload resumes.
  upload_testing::between_steps = [&] {
    context.device().force_loss_for_testing("lost during an upload");
    EXPECT_TRUE(block_on(context.replace_lost_device()));
  };
  auto lost =
      bytes_to_texture(context, pixels, 64, 2, ColorType::RGBAlpha, 8, std::nullopt, std::nullopt);
  // Cleared straight after the call, so the next upload, and any later test, runs without the
  // hook.
  upload_testing::between_steps = nullptr;
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().message(),
            "Internal error: the GPU device was lost, the next render gets a new one: DeviceLost: "
            "lost during an upload");

  // The replacement installed by the hook is the one the context now reports, numbered 1.
  EXPECT_EQ(context.gpu()->number, 1u);
  auto next =
      bytes_to_texture(context, pixels, 64, 2, ColorType::RGBAlpha, 8, std::nullopt, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next.has_value()) << next.error().message();
  // The new texture belongs to the context's current device, not the lost one.
  EXPECT_EQ(next->texture().device().raw(), context.device().raw());
  EXPECT_EQ(read_back(context, *next), pixels);
}

}  // namespace
}  // namespace zanbrel
