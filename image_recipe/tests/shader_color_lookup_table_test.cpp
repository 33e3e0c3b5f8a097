// Colour lookup table staging: texel placement, row padding, and tables too short to fill a
// texture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_recipe/src/shaders/color_lookup_table.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

// Entry i holds (i, i + 0.25, i + 0.5), so every texel names the entry it came from.
std::vector<ClutEntry> numbered(size_t count) {
  std::vector<ClutEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    float v = static_cast<float>(i);
    entries[i] = {v, v + 0.25f, v + 0.5f};
  }
  return entries;
}

// Reads the four floats of one RGBA32Float texel, 16 bytes, at (column, row). It steps rows by
// bytes_per_row rather than width * 16, so the row padding is skipped. Widening to size_t keeps
// row * bytes_per_row from wrapping in 32 bits.
std::array<float, 4> texel(const ClutStaging& staging, uint32_t column, uint32_t row) {
  std::array<float, 4> value;
  std::memcpy(value.data(),
              staging.bytes.data() + size_t{row} * staging.bytes_per_row + size_t{column} * 16, 16);
  return value;
}

// The texel expected for an entry holding `entry` in all three channels: the three channels from
// numbered() plus a zero fourth channel.
std::array<float, 4> widened(float entry) { return {entry, entry + 0.25f, entry + 0.5f, 0.0f}; }

// Checks that every byte after a row's last texel, from width * 16 up to bytes_per_row, is zero.
// For a 1 x 1 table with 256-byte rows that means bytes 16 to 255 of the row.
bool padding_is_zero(const ClutStaging& staging) {
  for (uint32_t row = 0; row < staging.height; ++row) {
    for (size_t i = size_t{staging.width} * 16; i < staging.bytes_per_row; ++i) {
      if (staging.bytes[size_t{row} * staging.bytes_per_row + i] != std::byte{0}) return false;
    }
  }
  return true;
}

// The table is laid out N^2 wide and N high, and each row of width * 16 bytes is rounded up to
// 256. For N = 17 that is 289 * 16 = 4624 bytes, so 4864 = 19 * 256. For N = 4 it is 16 * 16 = 256
// exactly, so no padding is added.
TEST(ClutStagingTest, RowsArePaddedToMultiplesOf256Bytes) {
  struct Case {
    uint32_t n;
    uint32_t width, height, bytes_per_row;
  };
  for (const Case& c :
       {Case{1, 1, 1, 256}, Case{2, 4, 2, 256}, Case{4, 16, 4, 256}, Case{17, 289, 17, 4864}}) {
    // Exactly N^3 entries, the smallest table that fills the grid.
    auto staging = make_clut_staging(c.n, numbered(size_t{c.n} * c.n * c.n));
    ASSERT_TRUE(staging.has_value()) << staging.error().message();
    EXPECT_EQ(staging->width, c.width) << c.n;
    EXPECT_EQ(staging->height, c.height) << c.n;
    EXPECT_EQ(staging->bytes_per_row, c.bytes_per_row) << c.n;
    EXPECT_EQ(staging->rows_per_image, c.height) << c.n;
    EXPECT_EQ(staging->bytes.size(), size_t{c.bytes_per_row} * c.height) << c.n;
    EXPECT_TRUE(padding_is_zero(*staging)) << c.n;
  }
}

TEST(ClutStagingTest, ThreeInputGridPointsLandWhereTheShaderLoadsThem) {
  constexpr uint32_t n = 3;
  // Extra entries beyond N^3 are ignored.
  auto staging = make_clut_staging(n, numbered(n * n * n + 5));
  ASSERT_TRUE(staging.has_value());
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t g = 0; g < n; ++g) {
      for (uint32_t b = 0; b < n; ++b) {
        // The first input picks the row and the other two the column (g * n + b). The entry index
        // is r * n^2 + g * n + b.
        float entry = static_cast<float>(r * n * n + g * n + b);
        EXPECT_EQ(texel(*staging, g * n + b, r), widened(entry)) << r << g << b;
      }
    }
  }
  // For N = 2, entry 7 is grid point (1, 1, 1), so it lands at column 1 * 2 + 1 = 3, row 1.
  auto two = make_clut_staging(2, numbered(8));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(texel(*two, 3, 1), widened(7.0f));
}

// With four inputs both sides are N^2: the first two inputs pick the row (c * n + m) and the last
// two the column (y * n + k). For N = 3 the texture is 9 x 9, and its 144-byte rows are padded to
// 256.
TEST(ClutStagingTest, FourInputGridPointsLandWhereTheShaderLoadsThem) {
  constexpr uint32_t n = 3;
  auto staging = make_clut4_channel_to_3_channel_staging(n, numbered(n * n * n * n));
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(staging->width, 9u);
  EXPECT_EQ(staging->height, 9u);
  EXPECT_EQ(staging->rows_per_image, 9u);
  EXPECT_TRUE(padding_is_zero(*staging));
  for (uint32_t c = 0; c < n; ++c) {
    for (uint32_t m = 0; m < n; ++m) {
      for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t k = 0; k < n; ++k) {
          float entry = static_cast<float>(c * n * n * n + m * n * n + y * n + k);
          EXPECT_EQ(texel(*staging, y * n + k, c * n + m), widened(entry)) << c << m << y << k;
        }
      }
    }
  }
}

// A table too short for its grid would be read past its end; it is refused instead.
TEST(ClutStagingTest, TablesThatCannotFillTheGridAreRefused) {
  struct Case {
    const char* name;
    bool four_inputs;
    uint32_t n;
    size_t entries;
  };
  // A four-input N = 3 table needs 81 entries, so 80 is one short and 27 is far short. 4000000^3
  // is about 6.4e19 and 70000^4 about 2.4e19, both beyond 2^64 (about 1.8e19). The entry count
  // must be checked without letting it wrap to a small value that a short table would pass.
  const Case cases[] = {
      {"three inputs, N = 0", false, 0, 8},        {"four inputs, N = 0", true, 0, 16},
      {"three inputs, one short", false, 4, 63},   {"four inputs, one short", true, 3, 80},
      {"four inputs given only N^3", true, 3, 27}, {"empty", false, 2, 0},
      {"N^3 beyond 64 bits", false, 4000000, 8},   {"N^4 beyond 64 bits", true, 70000, 8},
  };
  for (const Case& c : cases) {
    std::vector<ClutEntry> entries = numbered(c.entries);
    auto staging = c.four_inputs ? make_clut4_channel_to_3_channel_staging(c.n, entries)
                                 : make_clut_staging(c.n, entries);
    ASSERT_FALSE(staging.has_value()) << c.name;
    // Every refusal, whatever the cause, is reported as InvalidInput.
    EXPECT_TRUE(staging.error().is<errors::InvalidInput>())
        << c.name << ": " << staging.error().message();
  }
}

using ClutTextureTest = gpu::testing::GpuTest;

TEST_F(ClutTextureTest, TexturesHaveTheTableShape) {
  // 5^3 = 125 entries give a 25 x 5 texture of RGBA32Float texels.
  auto three = make_clut_texture(device(), 5, numbered(125));
  ASSERT_TRUE(three.has_value()) << three.error().message();
  EXPECT_EQ(three->width(), 25u);
  EXPECT_EQ(three->height(), 5u);
  EXPECT_EQ(three->format(), gpu::TextureFormat::RGBA32Float);

  auto four = make_clut4_channel_to_3_channel_texture(device(), 3, numbered(81));
  ASSERT_TRUE(four.has_value()) << four.error().message();
  EXPECT_EQ(four->width(), 9u);
  EXPECT_EQ(four->height(), 9u);
}

// The texture is not copyable (as the passes need it), so a shader loads every texel out of it.
TEST_F(ClutTextureTest, ShadersLoadTheEntriesWhereTheLayoutPutsThem) {
  // One invocation per texel writes it into the storage buffer at id.y * width + id.x, so the
  // buffer holds the texels in row-major order with no row padding.
  constexpr std::string_view kLoadShader = R"(
@group(0) @binding(0) var table: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> texels: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let size = textureDimensions(table);
  texels[id.y * size.x + id.x] = textureLoad(table, vec2<u32>(id.x, id.y), 0);
}
)";
  struct Case {
    bool four_inputs;
    uint32_t n;
  };
  for (const Case& c : {Case{false, 2}, Case{false, 5}, Case{true, 2}, Case{true, 3}}) {
    size_t count = c.four_inputs ? size_t{c.n} * c.n * c.n * c.n : size_t{c.n} * c.n * c.n;
    // Three entries past the grid show that only the first N^3 or N^4 entries are uploaded.
    std::vector<ClutEntry> entries = numbered(count + 3);
    auto texture = c.four_inputs ? make_clut4_channel_to_3_channel_texture(device(), c.n, entries)
                                 : make_clut_texture(device(), c.n, entries);
    ASSERT_TRUE(texture.has_value()) << texture.error().message();
    const uint32_t width = texture->width(), height = texture->height();
    // 16 bytes per texel, densely packed. The N^2 x N texture holds N^3 texels and the N^2 x N^2
    // texture N^4, which is exactly `count`.
    const uint64_t size = uint64_t{width} * height * 16;
    GPU_ASSERT_OK(view, texture->create_view());
    GPU_ASSERT_OK(out,
                  device().create_buffer(
                      {"texels", size, gpu::buffer_usage::storage | gpu::buffer_usage::copy_src}));
    GPU_ASSERT_OK(readback, device().create_buffer(
                                {"readback", size,
                                 gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst}));
    GPU_ASSERT_OK(module, device().create_shader_module("load", kLoadShader));
    GPU_ASSERT_OK(pipeline, device().create_compute_pipeline({"load", module, "main"}));
    GPU_ASSERT_OK(layout, pipeline.bind_group_layout(0));
    std::vector<gpu::BindGroupEntry> bindings{{0, view}, {1, gpu::BufferBinding{out}}};
    GPU_ASSERT_OK(group, device().create_bind_group("load", layout, bindings));
    auto encoder = device().create_command_encoder("load");
    auto pass = encoder.begin_compute_pass("load");
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    // Workgroups are of size 1, so a width x height dispatch runs one invocation per texel.
    pass.dispatch_workgroups(width, height);
    pass.end();
    // The storage buffer has no map_read usage, so its contents are copied into the mappable
    // readback buffer before reading.
    encoder.copy_buffer_to_buffer(out, 0, readback, 0, size);
    GPU_ASSERT_OK(commands, encoder.finish());
    ASSERT_TRUE(device().queue().submit(commands));
    GPU_ASSERT_OK(bytes, readback.read_blocking(0, size));
    auto texels = gpu::testing::values_of<std::array<float, 4>>(bytes);
    // Row-major texels hold the entries in order; the three extra entries are not uploaded.
    ASSERT_EQ(texels.size(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(texels[i], widened(static_cast<float>(i))) << "N " << c.n << " texel " << i;
    }
  }
}

TEST_F(ClutTextureTest, ShortTableCreatesNoTexture) {
  // A four-input N = 2 table needs 2^4 = 16 entries; 15 are given.
  auto texture = make_clut4_channel_to_3_channel_texture(device(), 2, numbered(15));
  ASSERT_FALSE(texture.has_value());
  EXPECT_TRUE(texture.error().is<errors::InvalidInput>());
}

TEST_F(ClutTextureTest, GridWiderThanTheDeviceIsTextureTooLarge) {
  uint32_t max_side = device().limits().max_texture_dimension_2d;
  uint32_t n = 1;
  while (n * n <= max_side) ++n;
  auto texture = make_clut_texture(device(), n, numbered(size_t{n} * n * n));
  ASSERT_FALSE(texture.has_value());
  const auto* error = texture.error().get_if<errors::TextureTooLarge>();
  ASSERT_NE(error, nullptr) << texture.error().message();
  // The error carries the width that was asked for, N^2.
  EXPECT_EQ(error->requested_width, n * n);
}

}  // namespace
}  // namespace zanbrel
