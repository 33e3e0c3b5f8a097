// Texture readback: row layout arithmetic, row reading from a padded buffer, and round trips of
// small textures through the software driver, with the refusals that must come before GPU work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

TEST(ReadbackLayout, RowsArePaddedTo256BytesAndTheTotalCoversEveryRow) {
  struct Case {
    TextureFormat format;
    uint32_t width;
    uint32_t height;
    uint32_t row;
    uint32_t padded;
    uint64_t total;
  };
  const Case cases[] = {
      {TextureFormat::RGBA8Unorm, 100, 2, 400, 512, 1024},
      {TextureFormat::RGBA8Unorm, 64, 3, 256, 256, 768},
      {TextureFormat::RGBA32Float, 64, 1, 1024, 1024, 1024},
      {TextureFormat::RGBA16Float, 33, 2, 264, 512, 1024},
      {TextureFormat::RGBA8Unorm, 1, 1, 4, 256, 256},
      // The total is 64-bit: 16384 rows of 64 KiB pass 2^32 bytes.
      {TextureFormat::RGBA32Float, 4096, 300000, 65536, 65536, 65536ull * 300000},
  };
  for (const Case& c : cases) {
    const ReadbackLayout layout = readback_layout(c.format, c.width, c.height);
    EXPECT_EQ(layout.row_bytes, c.row) << c.width;
    EXPECT_EQ(layout.padded_row_bytes, c.padded) << c.width;
    EXPECT_EQ(layout.total_bytes, c.total) << c.width;
  }
}

TEST(ReadbackLayout, ABufferEqualToTheLimitFitsAndOneByteMoreIsRefused) {
  const ReadbackLayout layout = readback_layout(TextureFormat::RGBA8Unorm, 100, 2);
  EXPECT_TRUE(check_readback_size(layout, 1024).has_value());
  const auto refused = check_readback_size(layout, 1023);
  ASSERT_FALSE(refused.has_value());
  const auto* too_large = refused.error().get_if<errors::BufferTooLarge>();
  ASSERT_NE(too_large, nullptr) << refused.error().message();
  EXPECT_EQ(too_large->max_size, 1023u);
  EXPECT_EQ(too_large->requested_size, 1024u);
}

TEST(ReadbackFormat, OnlyTheThreeRenderFormatsAreRead) {
  EXPECT_EQ(readback_format(gpu::TextureFormat::RGBA8Unorm).value(), TextureFormat::RGBA8Unorm);
  EXPECT_EQ(readback_format(gpu::TextureFormat::RGBA16Float).value(), TextureFormat::RGBA16Float);
  EXPECT_EQ(readback_format(gpu::TextureFormat::RGBA32Float).value(), TextureFormat::RGBA32Float);
  for (auto other : {gpu::TextureFormat::BGRA8Unorm, gpu::TextureFormat::R8Unorm,
                     gpu::TextureFormat::RGBA8UnormSrgb}) {
    const auto refused = readback_format(other);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<errors::UnsupportedTextureFormat>());
    EXPECT_EQ(refused.error().message(), "Unsupported texture format");
  }
}

TEST(LoadRows, ReadsOnlyThePixelBytesOfEachPaddedRow) {
  // Two rows of three RGBA8 pixels (12 bytes) in 16-byte rows; the padding holds 0xEE.
  std::vector<std::byte> mapped(32, std::byte{0xEE});
  for (size_t r = 0; r < 2; ++r)
    for (size_t i = 0; i < 12; ++i) mapped[r * 16 + i] = std::byte(uint8_t(r * 100 + i));
  const auto rows = load_rows<PixelRGBAU8>(2, mapped, 16, 12);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(rows[0][2], (PixelRGBAU8{{8, 9, 10, 11}}));
  EXPECT_EQ(rows[1][0], (PixelRGBAU8{{100, 101, 102, 103}}));

  // A remainder shorter than a pixel is ignored rather than read past.
  const auto short_rows = load_rows<PixelRGBAF32>(1, mapped, 32, 20);
  ASSERT_EQ(short_rows.size(), 1u);
  EXPECT_EQ(short_rows[0].size(), 1u);
}

class ReadbackGpu : public testing::GpuContextSuite {
 protected:
  static Result<CPUTexture> read(const gpu::Texture& texture) {
    return block_on(cpu_texture_from_gpu(*context_, texture));
  }
};

// The bytes of channel `i` of a test texture in `format`: distinct values that every format
// holds exactly (halves and floats of small multiples of 1/4, some negative).
std::vector<uint8_t> channel_bytes(TextureFormat format, uint32_t i) {
  const float value = float(int(i % 509) - 200) * 0.25f;
  std::vector<uint8_t> out;
  if (format == TextureFormat::RGBA8Unorm) {
    out.push_back(uint8_t(i * 7 + i / 256));
  } else if (format == TextureFormat::RGBA16Float) {
    const uint16_t h = float_to_half_bits(value);
    out = {uint8_t(h & 0xFF), uint8_t(h >> 8)};
  } else {
    out.resize(4);
    std::memcpy(out.data(), &value, 4);
  }
  return out;
}

// Rows of a test texture of `format` whose every channel differs, padded as an upload wants.
struct Pattern {
  uint32_t padded = 0;
  std::vector<uint8_t> rows;
};

Pattern pattern(TextureFormat format, uint32_t width, uint32_t height) {
  Pattern p;
  p.padded = gpu::padded_bytes_per_row(width * readback_layout(format, 1, 1).bytes_per_pixel);
  p.rows.assign(size_t(p.padded) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    size_t at = size_t(y) * p.padded;
    for (uint32_t i = 0; i < width * 4; ++i)
      for (uint8_t byte : channel_bytes(format, y * 1000 + i)) p.rows[at++] = byte;
  }
  return p;
}

Result<TextureHandle> patterned_texture(const Context& context, TextureFormat format,
                                        uint32_t width, uint32_t height) {
  const Pattern p = pattern(format, width, height);
  return generate_texture(context, p.rows, format, width, height, p.padded);
}

TEST_F(ReadbackGpu, TexturesComeBackPixelForPixelWhateverTheRowPadding) {
  ASSERT_NE(context_, nullptr);
  struct Case {
    TextureFormat format;
    uint32_t width;
    uint32_t height;
    CPUTexture::Kind kind;
  };
  const Case cases[] = {
      {TextureFormat::RGBA8Unorm, 100, 2,
       CPUTexture::Kind::RGBAU8},  // rows of 400 bytes padded to 512
      {TextureFormat::RGBA8Unorm, 64, 3, CPUTexture::Kind::RGBAU8},  // exactly 256: no padding
      {TextureFormat::RGBA8Unorm, 3, 2, CPUTexture::Kind::RGBAU8},
      {TextureFormat::RGBA16Float, 5, 3,
       CPUTexture::Kind::RGBAF16},  // Vulkan reads halves directly
      {TextureFormat::RGBA32Float, 64, 2, CPUTexture::Kind::RGBAF32},  // exactly 1024: no padding
      {TextureFormat::RGBA32Float, 7, 2, CPUTexture::Kind::RGBAF32},
      // Taller than one readback strip: the rows come back in several reads of one buffer.
      {TextureFormat::RGBA8Unorm, 1100, 1000, CPUTexture::Kind::RGBAU8},
  };
  for (const Case& c : cases) {
    const uint32_t bytes_per_pixel = readback_layout(c.format, 1, 1).bytes_per_pixel;
    const Pattern p = pattern(c.format, c.width, c.height);
    const std::vector<uint8_t>& rows = p.rows;
    const uint32_t padded = p.padded;
    auto texture = generate_texture(*context_, rows, c.format, c.width, c.height, padded);
    ASSERT_TRUE(texture) << texture.error().message();
    auto cpu = read(texture->texture());
    ASSERT_TRUE(cpu) << cpu.error().message();
    ASSERT_EQ(cpu->kind(), c.kind) << c.width;
    std::visit(
        [&](const auto& got) {
          ASSERT_EQ(got.size(), c.height);
          for (uint32_t y = 0; y < c.height; ++y) {
            ASSERT_EQ(got[y].size(), c.width);
            for (uint32_t x = 0; x < c.width; ++x)
              ASSERT_EQ(std::memcmp(static_cast<const void*>(&got[y][x]),
                                    rows.data() + size_t(y) * padded + size_t(x) * bytes_per_pixel,
                                    bytes_per_pixel),
                        0)
                  << to_string(c.format) << " " << c.width << ": pixel " << x << "," << y;
          }
        },
        cpu->rows());
  }
}

// The OpenGL path widens half floats by drawing them into a float texture; the draw itself runs
// on any backend, so it is checked here, while Vulkan reads half floats without it.
TEST_F(ReadbackGpu, TheWideningDrawCopiesEveryHalfFloatExactly) {
  ASSERT_NE(context_, nullptr);
  const uint32_t width = 3, height = 2;
  std::vector<uint8_t> rows(size_t(256) * height, 0);
  std::vector<uint16_t> halves;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < width * 4; ++i) {
      const uint16_t h = float_to_half_bits(1.0f / 3.0f * float(i) - float(y) * 7.5f);
      halves.push_back(h);
      rows[y * 256 + i * 2] = uint8_t(h & 0xFF);
      rows[y * 256 + i * 2 + 1] = uint8_t(h >> 8);
    }
  auto texture = generate_texture(*context_, rows, TextureFormat::RGBA16Float, width, height, 256);
  ASSERT_TRUE(texture) << texture.error().message();
  auto untouched = readback_ready(*context_, texture->texture(), TextureFormat::RGBA16Float);
  ASSERT_TRUE(untouched) << untouched.error().message();
  EXPECT_FALSE(untouched->has_value()) << "Vulkan reads half floats directly";

  auto widened = convert_to_rgba32float(*context_, texture->texture());
  ASSERT_TRUE(widened) << widened.error().message();
  auto cpu = read(widened->texture());
  ASSERT_TRUE(cpu) << cpu.error().message();
  ASSERT_EQ(cpu->kind(), CPUTexture::Kind::RGBAF32);
  const auto& got = std::get<PixelRows<PixelRGBAF32>>(cpu->rows());
  size_t k = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        ASSERT_EQ(got[y][x].c[c], half_bits_to_float(halves[k++])) << x << "," << y;
}

TEST_F(ReadbackGpu, StripsOfAnyHeightTogetherGiveTheWholeTexture) {
  ASSERT_NE(context_, nullptr);
  const uint32_t width = 70, height = 37;  // rows of 560 bytes, padded to 768
  auto texture = patterned_texture(*context_, TextureFormat::RGBA16Float, width, height);
  ASSERT_TRUE(texture) << texture.error().message();
  const auto whole = read(texture->texture());
  ASSERT_TRUE(whole) << whole.error().message();
  const auto& expected = std::get<PixelRows<PixelRGBAF16>>(whole->rows());

  struct Case {
    uint64_t strip_bytes;
    uint32_t strip_rows;
  };
  // Less than a row still reads one; more than the texture reads it at once.
  for (const Case c : {Case{1, 1}, Case{768 * 5, 5}, Case{768 * 5 + 767, 5}, Case{768 * 37, 37},
                       Case{uint64_t{1} << 30, 37}}) {
    auto reader = TextureRowReader::make(*context_, texture->texture(), c.strip_bytes);
    ASSERT_TRUE(reader) << reader.error().message();
    ASSERT_EQ(reader->strip_rows(), c.strip_rows) << c.strip_bytes;
    EXPECT_EQ(reader->format(), TextureFormat::RGBA16Float);
    auto got = block_on(read_rows(*reader, 0, height));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(std::get<PixelRows<PixelRGBAF16>>(*got) == expected) << c.strip_bytes;
  }

  // Rows outside the texture, more rows than the buffer holds, or none are refused.
  auto reader = TextureRowReader::make(*context_, texture->texture(), 768 * 5);
  ASSERT_TRUE(reader) << reader.error().message();
  for (auto [begin, end] : {std::pair{0u, 6u}, std::pair{35u, 38u}, std::pair{4u, 4u}}) {
    auto refused = block_on(reader->read(begin, end));
    ASSERT_FALSE(refused.has_value()) << begin << ".." << end;
    EXPECT_TRUE(refused.error().is<errors::InternalUnexpected>()) << refused.error().message();
  }
}

TEST_F(ReadbackGpu, EachReadbackIsANewTextureWithItsOwnIdentity) {
  ASSERT_NE(context_, nullptr);
  std::vector<uint8_t> rows(256, 9);
  auto texture = generate_texture(*context_, rows, TextureFormat::RGBA8Unorm, 1, 1, 256);
  ASSERT_TRUE(texture) << texture.error().message();
  auto first = read(texture->texture());
  auto second = read(texture->texture());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id(), second->id());
}

TEST_F(ReadbackGpu, TexturesOfSeveralLayersOrOtherFormatsAreRefused) {
  ASSERT_NE(context_, nullptr);
  auto layered = context_->get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA8Unorm, 4, 4, 2});
  ASSERT_TRUE(layered) << layered.error().message();
  const auto layers = read(layered->texture());
  ASSERT_FALSE(layers.has_value());
  EXPECT_TRUE(layers.error().is<errors::InvalidInput>()) << layers.error().message();

  auto bgra = context_->get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::BGRA8Unorm, 4, 4, 1});
  ASSERT_TRUE(bgra) << bgra.error().message();
  const auto wrong_format = read(bgra->texture());
  ASSERT_FALSE(wrong_format.has_value());
  EXPECT_TRUE(wrong_format.error().is<errors::UnsupportedTextureFormat>())
      << wrong_format.error().message();
}

// The device is lost, and a new one installed, between two strips of a readback: the next strip
// reports the loss instead of reading with the new device, a texture of the lost device is not
// read at all, and a texture made on the new device reads back whole.
TEST_F(ReadbackGpu, ALossBetweenStripsFailsTheReadbackAndTheNextRunsOnTheNewDevice) {
  auto made = block_on(Context::create(context::current_dir_root_path()));
  ASSERT_TRUE(made) << made.error().message();
  const Context context = std::move(*made);
  const uint32_t width = 64, height = 6;  // rows of 256 bytes, two to a strip
  auto texture = patterned_texture(context, TextureFormat::RGBA8Unorm, width, height);
  ASSERT_TRUE(texture) << texture.error().message();
  auto reader = TextureRowReader::make(context, texture->texture(), 256 * 2);
  ASSERT_TRUE(reader) << reader.error().message();
  const auto first = block_on(reader->read(0, 2));
  ASSERT_TRUE(first) << first.error().message();

  ::testing::internal::CaptureStderr();
  context.device().force_loss_for_testing("lost during a readback");
  ASSERT_TRUE(block_on(context.replace_lost_device()));
  const auto second = block_on(reader->read(2, 4));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(),
            "Internal error: the GPU device was lost, the next render gets a new one: DeviceLost: "
            "lost during a readback");
  const auto stale = block_on(cpu_texture_from_gpu(context, texture->texture()));
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message(),
            "Internal error: the texture cannot be read back: DeviceLost: the texture was made on "
            "a device this context no longer uses");

  auto again = patterned_texture(context, TextureFormat::RGBA8Unorm, width, height);
  ASSERT_TRUE(again) << again.error().message();
  const auto whole = block_on(cpu_texture_from_gpu(context, again->texture()));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(whole) << whole.error().message();
  const auto& rows = std::get<PixelRows<PixelRGBAU8>>(whole->rows());
  ASSERT_EQ(rows.size(), height);
  const auto& before = std::get<PixelRows<PixelRGBAU8>>(*first);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), rows.begin()));
}

}  // namespace
}  // namespace zanbrel
