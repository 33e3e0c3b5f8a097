// Tiled textures: the tiles uniform's byte layout, the 64-tile limit, bounds of tile lists, the
// constructors on the context's pool, untiling with its copies, and that pooled textures handed
// out again never show an earlier render's pixels.
#include "image_recipe/src/texture/tiled_texture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/source/template_texts.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

// Assembles a little-endian u32 whatever the host byte order: byte i lands in bits 8i to 8i+7. A
// field stored as -7 therefore reads back as its two's-complement pattern 0xFFFFFFF9.
uint32_t u32_at(std::span<const std::byte> bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

// Reinterprets the same four bytes as a float, so the stored 1.0f reads back as exactly 1.
float f32_at(std::span<const std::byte> bytes, size_t at) {
  return std::bit_cast<float>(u32_at(bytes, at));
}

bool all_zero(std::span<const std::byte> bytes) {
  return std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte{0}; });
}

TEST(TilesUniform, LayoutOffsetsAndSize) {
  // Eight 4-byte fields make 32 bytes. The count takes 4 bytes, padded to 16. The 64 slots take 64
  // * 32 = 2048 bytes, ending at 2064. The transform adds 12 floats (48 bytes), for 2112 in all.
  EXPECT_EQ(sizeof(Tile), 32u);
  EXPECT_EQ(tiles_uniform::tiles_offset, 16u);
  EXPECT_EQ(tiles_uniform::transform_offset, 2064u);
  EXPECT_EQ(tiles_uniform::size, 2112u);
}

TEST(TilesUniform, TileFieldsCountAndEmptySlots) {
  // The values are distinct, so a swapped field shows. The negative first field checks that a
  // signed value keeps its bit pattern.
  const Tile tile{-7, 300, 21, 22, 3, 40, 50, 0};
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {tile}},
      {"full", std::vector<Tile>(64, tile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = tiles_uniform::bytes(c.tiles, Transform2::identity());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    std::span<const std::byte> b(*bytes);
    EXPECT_EQ(u32_at(b, 0), c.tiles.size());
    // Bytes 4 to 15 lie between the count and the first slot and must be written as zero.
    EXPECT_TRUE(all_zero(b.subspan(4, 12)));
    for (size_t slot = 0; slot < 64; ++slot) {
      auto s = b.subspan(16 + 32 * slot, 32);
      // Slots past the tile count must be zeroed, not left with other data.
      if (slot >= c.tiles.size()) {
        EXPECT_TRUE(all_zero(s)) << "slot " << slot;
        continue;
      }
      const uint32_t expected[8] = {static_cast<uint32_t>(-7), 300, 21, 22, 3, 40, 50, 0};
      for (size_t f = 0; f < 8; ++f)
        EXPECT_EQ(u32_at(s, 4 * f), expected[f]) << "slot " << slot << " field " << f;
    }
    // The identity's columns.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The transform is stored as three columns, each padded to four floats, so the identity reads
    // 1,0,0,0 / 0,1,0,0 / 0,0,1,0.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f32_at(b, 2064 + 4 * i), identity[i]) << i;
  }
}

TEST(TilesUniform, TransformColumnsAreTheForwardMatrixColumns) {
  Transform2 t;
  // With the entries 1..9, the expected columns are (1,4,7), (2,5,8) and (3,6,9), so the entries
  // are laid out by row and transposed when written. The inverse is zeroed to show it does not
  // reach the bytes.
  t.matrix.entries = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  t.inverse.entries = {};
  auto bytes = tiles_uniform::bytes({}, t);
  ASSERT_TRUE(bytes.has_value());
  const float expected[12] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f32_at(*bytes, 2064 + 4 * i), expected[i]) << i;
}

TEST(TilesUniform, MoreThanSixtyFourTilesAreRefused) {
  // 65 is one past the slot count. The message names the tile count asked for.
  for (size_t n : {65, 200}) {
    auto bytes = tiles_uniform::bytes(std::vector<Tile>(n, Tile{0, 0, 1, 1, 0, 0, 0, 0}),
                                      Transform2::identity());
    ASSERT_FALSE(bytes.has_value()) << n;
    EXPECT_TRUE(bytes.error().is<errors::InternalUnexpected>());
    EXPECT_EQ(bytes.error().message(), fmt::format("Internal error: A tile list of {} tiles cannot "
                                                   "be represented; the tiles uniform holds 64.",
                                                   n));
  }
}

TEST(TileBounds, WorkingSpaceBoundsOfTileLists) {
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    Bounds2f expected;
  };
  // Bounds run from the least to the greatest corner of origin and origin + size over all tiles.
  // {10,10,-4,-6} spans x 6..10 and y 4..10. The last four fields do not affect bounds, and an
  // empty list gives zero bounds.
  const Case cases[] = {
      {"none", {}, {{0, 0}, {0, 0}}},
      {"two", {{0, 0, 10, 10, 0, 0, 0, 0}, {20, -5, 5, 5, 0, 0, 0, 0}}, {{0, -5}, {25, 10}}},
      {"negative size is ordered", {{10, 10, -4, -6, 0, 0, 0, 0}}, {{6, 4}, {10, 10}}},
      {"one far away", {{-100, 3, 1, 2, 1, 7, 7, 0}}, {{-100, 3}, {-99, 5}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TiledTexture::working_space_bounds_for_tiles(c.tiles), c.expected) << c.name;
}

// GPU tests on the context's pool and device.
class TiledTextureGpu : public testing::Test {
 protected:
  // One context is created once for the whole suite, and its texture pool is shared by all tests.
  // That lets the reuse tests hand a dirtied texture back and then receive it again.
  static void SetUpTestSuite() {
    auto made = block_on(Context::create(context::current_dir_root_path()));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    context_.emplace(std::move(*made));
  }
  // Destroys the context after the last test, before static destruction.
  static void TearDownTestSuite() { context_.reset(); }

  const Context& context() const { return *context_; }

  gpu::CommandEncoder encoder() const {
    return context().device().create_command_encoder("tiled texture test");
  }

  // Waiting after the submit lets a readback that follows see the finished work.
  void submit(const gpu::CommandEncoder& e) const {
    auto submitted = context().submit_profiled_render(e);
    ASSERT_TRUE(submitted.has_value()) << submitted.error().message();
    ASSERT_TRUE(context().queue().wait_for_submitted_work().has_value());
  }

  // Every RGBA8 texel of layer 0, rows unpadded.
  std::vector<uint8_t> read_rgba8(const gpu::Texture& texture) const {
    // The buffer's rows are padded to the copy alignment, so its size is padded row times height,
    // not width * 4 * height.
    const uint32_t row = gpu::padded_bytes_per_row(texture.width() * 4);
    gpu::BufferDesc desc;
    desc.label = "readback";
    desc.size = uint64_t{row} * texture.height();
    desc.usage = gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst;
    auto buffer = context().device().create_buffer(desc);
    EXPECT_TRUE(buffer.has_value());
    if (!buffer) return {};
    auto e = encoder();
    e.copy_texture_to_buffer(texture, {}, *buffer, gpu::BufferLayout{0, row, texture.height()},
                             gpu::Extent{texture.width(), texture.height(), 1});
    submit(e);
    auto bytes = buffer->read_blocking(0, desc.size);
    EXPECT_TRUE(bytes.has_value());
    std::vector<uint8_t> out;
    if (!bytes) return out;
    // Only the first width * 4 bytes of each padded row are kept, giving tightly packed RGBA8
    // rows.
    for (uint32_t y = 0; y < texture.height(); ++y) {
      auto begin = reinterpret_cast<const uint8_t*>(bytes->data()) + size_t{y} * row;
      out.insert(out.end(), begin, begin + texture.width() * 4);
    }
    return out;
  }

  // Fills every texel of layer 0 with `value` bytes.
  void fill(const gpu::Texture& texture, uint8_t value) const {
    // One byte per channel and four per texel, so this is meant for RGBA8 textures. It is only
    // called on RGBA8Unorm ones here.
    std::vector<std::byte> data(size_t{texture.width()} * texture.height() * 4, std::byte{value});
    auto written = context().queue().write_texture(
        texture, {}, data, gpu::BufferLayout{0, texture.width() * 4, texture.height()},
        gpu::Extent{texture.width(), texture.height(), 1});
    ASSERT_TRUE(written.has_value());
  }

  // An exact-size RGBA8Unorm texture from the pool, wrapped in the shared handle that tiled
  // textures hold.
  TiledTexture::SharedTexture exact(TextureKind kind, uint32_t w, uint32_t h,
                                    uint32_t layers = 1) const {
    auto handle =
        context().get_texture_exact(TextureKey{kind, gpu::TextureFormat::RGBA8Unorm, w, h, layers});
    EXPECT_TRUE(handle.has_value());
    return std::make_shared<const TextureHandle>(std::move(*handle));
  }

  static inline std::optional<Context> context_;
};

TEST_F(TiledTextureGpu, RenderTargetsCoverThePixelsOfTheirScreenBounds) {
  struct Case {
    const char* name;
    Bounds2f screen;
    std::optional<Tile> tile;
  };
  // The tile starts at the floor of the minimum corner and ends at the ceiling of the maximum. For
  // "fractions", x runs 10..31 (width 21) and y 20..41 (height 21). Backwards bounds are ordered
  // first, giving 10..30 by 20..40. In "negative origin", -3.5 floors to -4, so the width is 4.
  // Zero width yields no tile at all.
  const Case cases[] = {
      {"fractions", {{10.2f, 20.7f}, {30.5f, 40.1f}}, Tile{10, 20, 21, 21, 0, 0, 0, 0}},
      {"zero width", {{5, 5}, {5, 9}}, std::nullopt},
      {"backwards", {{30, 40}, {10, 20}}, Tile{10, 20, 20, 20, 0, 0, 0, 0}},
      {"negative origin", {{-3.5f, -1}, {0, 2}}, Tile{-4, -1, 4, 3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = encoder();
    auto made = TiledTexture::new_to_render_in_screen_bounds(
        context(), e, c.screen, TextureFormat::RGBA16Float, TextureKind::render(1));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_EQ(made->screen_to_texture_transform(), Transform2::identity());
    EXPECT_EQ(made->gpu_texture().format(), gpu::TextureFormat::RGBA16Float);
    EXPECT_EQ(made->gpu_texture().layers(), 1u);
    EXPECT_EQ(made->tiles_buffer().size(), 2112u);
    if (c.tile) {
      ASSERT_EQ(made->tiles().size(), 1u);
      EXPECT_EQ(made->tiles()[0], *c.tile);
      // The pool may return a larger texture, so only a lower bound on its size is checked.
      EXPECT_GE(made->gpu_texture().width(), static_cast<uint32_t>(c.tile->width));
      EXPECT_GE(made->gpu_texture().height(), static_cast<uint32_t>(c.tile->height));
    } else {
      EXPECT_TRUE(made->tiles().empty());
    }
    submit(e);
  }
}

TEST_F(TiledTextureGpu, RequestsBeyondTheDeviceLimitFailInThePool) {
  auto e = encoder();
  auto made = TiledTexture::new_to_render_in_screen_bounds(
      context(), e, {{0, 0}, {1e9f, 4}}, TextureFormat::RGBA8Unorm, TextureKind::render(1));
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().is<errors::TextureTooLarge>());
}

TEST_F(TiledTextureGpu, SixtyFiveTilesAreRefusedNotTruncated) {
  auto texture = exact(TextureKind::render(1), 4, 4);
  // Sixty-five tiles fail as a whole with InternalUnexpected, the same limit as
  // `tiles_uniform::bytes`. Sixty-four are accepted and all are kept.
  auto made =
      TiledTexture::create(context(), texture, std::vector<Tile>(65, Tile{0, 0, 1, 1, 0, 0, 0, 0}),
                           Transform2::identity());
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().is<errors::InternalUnexpected>());
  auto sixty_four =
      TiledTexture::create(context(), texture, std::vector<Tile>(64, Tile{0, 0, 1, 1, 0, 0, 0, 0}),
                           Transform2::identity());
  ASSERT_TRUE(sixty_four.has_value()) << sixty_four.error().message();
  EXPECT_EQ(sixty_four->tiles().size(), 64u);
}

TEST_F(TiledTextureGpu, TransparentAndRasterConstructors) {
  // Transparent is a 1 x 1 RGBA16Float texture with no tiles, so sampling it covers nothing.
  auto transparent = TiledTexture::transparent(context());
  ASSERT_TRUE(transparent.has_value()) << transparent.error().message();
  EXPECT_TRUE(transparent->tiles().empty());
  EXPECT_EQ(transparent->gpu_texture().width(), 1u);
  EXPECT_EQ(transparent->gpu_texture().height(), 1u);
  EXPECT_EQ(transparent->gpu_texture().format(), gpu::TextureFormat::RGBA16Float);
  EXPECT_EQ(transparent->screen_to_texture_transform(), Transform2::identity());

  auto texture = exact(TextureKind::render(1), 6, 3);
  // One tile covering the whole 6 x 3 texture is placed at the given origin.
  // `new_for_raster_image` below does the same at (0, 0).
  auto raster = TiledTexture::new_raster_at_origin(
      context(), texture, Transform2::translation(1, 2), Point<int32_t, 2>(-2, 5));
  ASSERT_TRUE(raster.has_value());
  EXPECT_EQ(raster->tiles(), std::vector<Tile>{(Tile{-2, 5, 6, 3, 0, 0, 0, 0})});
  EXPECT_EQ(raster->screen_to_texture_transform(), Transform2::translation(1, 2));
  auto at_zero = TiledTexture::new_for_raster_image(context(), texture, Transform2::identity());
  ASSERT_TRUE(at_zero.has_value());
  EXPECT_EQ(at_zero->tiles(), std::vector<Tile>{(Tile{0, 0, 6, 3, 0, 0, 0, 0})});

  // Another transform: same texture and tiles, a new uniform buffer.
  auto moved = raster->clone_with_screen_to_texture_transform(context(), Transform2::scale(2, 2));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->texture(), raster->texture());
  EXPECT_EQ(moved->tiles(), raster->tiles());
  EXPECT_NE(moved->tiles_buffer().buffer().raw(), raster->tiles_buffer().buffer().raw());

  auto e = encoder();
  // The copy gets a new texture of the requested kind with the same tiles and transform; its width
  // is at least the 6 texels it must hold.
  auto copy = raster->copy_for_invariant_transformation(context(), e, TextureFormat::RGBA8Unorm,
                                                        TextureKind::storage());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  EXPECT_NE(copy->texture(), raster->texture());
  EXPECT_EQ(copy->tiles(), raster->tiles());
  EXPECT_EQ(copy->screen_to_texture_transform(), raster->screen_to_texture_transform());
  EXPECT_GE(copy->gpu_texture().width(), 6u);
  submit(e);
}

TEST_F(TiledTextureGpu, UntileOfTheWholeSingleLayerImageIsTheTextureItself) {
  auto texture = exact(TextureKind::render(1), 4, 3);
  auto tiled =
      TiledTexture::new_for_raster_image(context(), texture, Transform2::identity()).value();
  auto e = encoder();
  // Bounds equal to the whole single-layer image return the very same shared handle with no copy.
  // Any other bounds (4 x 2 here) give a new texture of that size.
  auto same = tiled.untile(context(), e, Bounds2i{{0, 0}, {4, 3}});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, texture);
  auto other = tiled.untile(context(), e, Bounds2i{{0, 0}, {4, 2}});
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, texture);
  EXPECT_EQ((*other)->texture().height(), 2u);
  submit(e);
}

TEST_F(TiledTextureGpu, UntileCopiesCoveredPixelsAndLeavesTheRestTransparentOnAReusedTexture) {
  // A pooled storage texture of the untile's key, dirtied and given back.
  UniqueId dirty_id;
  {
    // Filled with 0xEE and released at the end of this scope, so the pool can hand it to the
    // untile below, whose 5 x 1 storage key it matches.
    auto dirty = exact(TextureKind::storage(), 5, 1);
    fill(dirty->texture(), 0xEE);
    dirty_id = dirty->id();
  }
  // Source: a 2x1 image with pixels (1,2,3,4) and (5,6,7,8), placed at origin (10, 0).
  auto source = exact(TextureKind::render(1), 2, 1);
  const std::vector<std::byte> pixels = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                         std::byte{5}, std::byte{6}, std::byte{7}, std::byte{8}};
  ASSERT_TRUE(context()
                  .queue()
                  .write_texture(source->texture(), {}, pixels, gpu::BufferLayout{0, 8, 1},
                                 gpu::Extent{2, 1, 1})
                  .has_value());
  // Origin (10, 0) puts the two pixels at working-space x 10 and 11.
  auto tiled = TiledTexture::new_raster_at_origin(context(), source, Transform2::identity(),
                                                  Point<int32_t, 2>(10, 0))
                   .value();

  auto e = encoder();
  // Bounds x 8..13 make five texels. Those at x 8 and 9 lie before the tile and x 12 after it, so
  // only texels 2 and 3 carry the pixels and the rest must read zero rather than 0xEE.
  auto untiled = tiled.untile(context(), e, Bounds2i{{8, 0}, {13, 1}});
  ASSERT_TRUE(untiled.has_value()) << untiled.error().message();
  submit(e);
  auto reclaimed = context().consume_texture_pool_reclaimed_textures().value();
  // Without this, the check below could pass on a texture that was fresh anyway.
  EXPECT_TRUE(reclaimed.contains(dirty_id)) << "the test meant to reuse the dirtied texture";
  EXPECT_EQ(read_rgba8((*untiled)->texture()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST_F(TiledTextureGpu, UntileOfZeroWidthBoundsIsOnePixelWideAndEmpty) {
  auto source = exact(TextureKind::render(1), 2, 2);
  auto tiled =
      TiledTexture::new_for_raster_image(context(), source, Transform2::identity()).value();
  auto e = encoder();
  // Zero-width bounds x 1..1 still make a texture 1 pixel wide, so 1 * 2 texels of 4 zero bytes.
  auto untiled = tiled.untile(context(), e, Bounds2i{{1, 0}, {1, 2}});
  ASSERT_TRUE(untiled.has_value());
  EXPECT_EQ((*untiled)->texture().width(), 1u);
  EXPECT_EQ((*untiled)->texture().height(), 2u);
  submit(e);
  EXPECT_EQ(read_rgba8((*untiled)->texture()), std::vector<uint8_t>(8, 0));
}

TEST_F(TiledTextureGpu, ReusedRenderTargetsStartTransparent) {
  for (TextureKind kind : {TextureKind::render(1), TextureKind::storage()}) {
    SCOPED_TRACE(kind.label());
    UniqueId dirty_id;
    {
      // At least 7 x 3, dirtied with 0xAB and released, so the 7 x 3 target below can receive it
      // for both kinds.
      auto dirty = context().get_texture_bigger_than(
          TextureKey{kind, gpu::TextureFormat::RGBA8Unorm, 7, 3, 1});
      ASSERT_TRUE(dirty.has_value());
      fill(dirty->texture(), 0xAB);
      dirty_id = dirty->id();
    }
    auto e = encoder();
    auto target = TiledTexture::new_to_render_in_screen_bounds(context(), e, {{0, 0}, {7, 3}},
                                                               TextureFormat::RGBA8Unorm, kind);
    ASSERT_TRUE(target.has_value()) << target.error().message();
    submit(e);
    EXPECT_TRUE(context().consume_texture_pool_reclaimed_textures().value().contains(dirty_id));
    // The whole pooled texture is read, not just 7 x 3, so any leftover 0xAB anywhere fails the
    // check.
    auto texels = read_rgba8(target->gpu_texture());
    EXPECT_TRUE(std::ranges::all_of(texels, [](uint8_t b) { return b == 0; }));
  }
}

// The tiles uniform as the templates declare it: if the WGSL layout and the bytes disagree, the
// pixels land in the wrong place or the binding is rejected as too small.
std::string with_tile_structs(std::string_view body) {
  // Prepends the templates' struct declarations, so the shaders below read TilesUniform exactly as
  // the engine's own shaders declare it.
  return std::string(wgsl_templates::file_text("include/tile_structs.wgsl")) + std::string(body);
}

// Two triangles cover the target. Each fragment maps its texel to working space through output
// tile 0, then into input tile 0. It outputs zero outside the input tile or when the layer, tile
// counts or transform element [2][0] differ from what this test sets, so wrong uniform bytes show
// as wrong pixels.
constexpr const char* TILE_COPY_WGSL = R"(
@group(0) @binding(0) var input_texture: texture_2d<f32>;
@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;
@group(1) @binding(0) var<uniform> output_tiles: TilesUniform;
@group(1) @binding(1) var<uniform> output_layer: u32;

@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var p = array<vec2<f32>, 6>(vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                              vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
  return vec4(p[i], 0.0, 1.0);
}

@fragment fn fs_main(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
  let o = output_tiles.tiles[0];
  let origin = vec2<i32>(position.xy) - vec2(i32(o.texture_start_x), i32(o.texture_start_y)) + vec2(o.origin_x, o.origin_y);
  let t = input_tiles.tiles[0];
  let local = origin - vec2(t.origin_x, t.origin_y);
  if (output_layer != 0u || input_tiles.tile_count != 1u || output_tiles.tile_count != 1u ||
      input_tiles.screen_to_texture_transform[2][0] != 0.0 ||
      any(local < vec2(0)) || any(local >= vec2(t.width, t.height))) {
    return vec4(0.0);
  }
  return textureLoad(input_texture, local + vec2(i32(t.texture_start_x), i32(t.texture_start_y)), 0);
}
)";

TEST_F(TiledTextureGpu, RenderPassDrawsEachUsedLayerThroughTheTilesUniform) {
  auto module =
      context().device().create_shader_module("tile copy", with_tile_structs(TILE_COPY_WGSL));
  ASSERT_TRUE(module.has_value()) << module.error().describe();
  gpu::RenderPipelineDesc desc;
  desc.label = "tile copy";
  desc.vertex_module = *module;
  desc.targets = {
      gpu::ColorTarget{gpu::TextureFormat::RGBA8Unorm, std::nullopt, gpu::color_write_all}};
  auto pipeline = context().device().create_render_pipeline(desc);
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().describe();

  // Input: pixels (1,2,3,4) and (5,6,7,8) at origin (2, 0); output: origin pixels (1, 0)-(5, 2).
  auto source = exact(TextureKind::render(1), 2, 1);
  const std::vector<std::byte> pixels = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                         std::byte{5}, std::byte{6}, std::byte{7}, std::byte{8}};
  ASSERT_TRUE(context()
                  .queue()
                  .write_texture(source->texture(), {}, pixels, gpu::BufferLayout{0, 8, 1},
                                 gpu::Extent{2, 1, 1})
                  .has_value());
  // The input covers working-space x 2..3 on row 0. The output covers x 1..4 and y 0..1, so its
  // texel x maps to working x + 1.
  auto input = TiledTexture::new_raster_at_origin(context(), source, Transform2::identity(),
                                                  Point<int32_t, 2>(2, 0))
                   .value();
  auto e = encoder();
  auto output = TiledTexture::new_to_render_in_screen_bounds(
      context(), e, {{1, 0}, {5, 2}}, TextureFormat::RGBA8Unorm, TextureKind::render(1));
  ASSERT_TRUE(output.has_value());
  int extra_calls = 0;
  auto recorded =
      TiledTexture::make_render_pass(context(), e, *pipeline, input, *output,
                                     [&](const gpu::RenderPassEncoder&) { ++extra_calls; });
  ASSERT_TRUE(recorded.has_value()) << recorded.error().message();
  // The single-layer output has one used layer, so the callback runs once, with the pass encoder
  // open.
  EXPECT_EQ(extra_calls, 1);
  submit(e);
  auto texels = read_rgba8(output->gpu_texture());
  // The pooled texture may be wider than 4, so texels are indexed by its real width.
  const uint32_t w = output->gpu_texture().width();
  auto texel = [&](uint32_t x, uint32_t y) {
    size_t at = (size_t{y} * w + x) * 4;
    return std::vector<uint8_t>(texels.begin() + at, texels.begin() + at + 4);
  };
  // Output texel 0 is working x 1, left of the input. Texels 1 and 2 are the two input pixels.
  // Texel 3 is working x 4, and row 1 is below the one-row input.
  EXPECT_EQ(texel(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(texel(1, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(texel(2, 0), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(texel(3, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(texel(1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));

  // An output without tiles records no pass at all.
  auto e2 = encoder();
  // Zero-width bounds make an output without tiles, so no pass is recorded and the callback never
  // runs.
  auto empty = TiledTexture::new_to_render_in_screen_bounds(
      context(), e2, {{5, 5}, {5, 9}}, TextureFormat::RGBA8Unorm, TextureKind::render(1));
  ASSERT_TRUE(empty.has_value());
  extra_calls = 0;
  ASSERT_TRUE(TiledTexture::make_render_pass(context(), e2, *pipeline, input, *empty,
                                             [&](const gpu::RenderPassEncoder&) { ++extra_calls; })
                  .has_value());
  EXPECT_EQ(extra_calls, 0);
  submit(e2);
}

// Inverts the colour channels and keeps alpha. In 8 bits, 0 becomes 255, 10 becomes 245 and 255
// becomes 0, while the alpha of 40 stays.
constexpr const char* TILE_COMPUTE_WGSL = R"(
@group(0) @binding(0) var input_texture: texture_2d<f32>;
@group(0) @binding(1) var<uniform> input_tiles: TilesUniform;
@group(1) @binding(0) var output_texture: texture_storage_2d_array<rgba8unorm, write>;
@group(1) @binding(1) var<uniform> output_tiles: TilesUniform;

// Inverts every pixel of tile 0 in place (input and output share tiles).
@compute @workgroup_size(1) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let o = output_tiles.tiles[0];
  if (i32(id.x) >= o.width || i32(id.y) >= o.height) { return; }
  let i = input_tiles.tiles[0];
  let c = textureLoad(input_texture, vec2(i32(i.texture_start_x + id.x), i32(i.texture_start_y + id.y)), 0);
  textureStore(output_texture, vec2(i32(o.texture_start_x + id.x), i32(o.texture_start_y + id.y)), o.layer,
               vec4(1.0 - c.rgb, c.a));
}
)";

TEST_F(TiledTextureGpu, ComputePassBindsInputAndOutputTiles) {
  auto module =
      context().device().create_shader_module("tile compute", with_tile_structs(TILE_COMPUTE_WGSL));
  ASSERT_TRUE(module.has_value()) << module.error().describe();
  gpu::ComputePipelineDesc desc;
  desc.label = "tile compute";
  desc.module = *module;
  auto pipeline = context().device().create_compute_pipeline(desc);
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().describe();

  auto source = exact(TextureKind::render(1), 2, 1);
  const std::vector<std::byte> pixels = {std::byte{0},  std::byte{10}, std::byte{255},
                                         std::byte{40}, std::byte{5},  std::byte{6},
                                         std::byte{7},  std::byte{255}};
  ASSERT_TRUE(context()
                  .queue()
                  .write_texture(source->texture(), {}, pixels, gpu::BufferLayout{0, 8, 1},
                                 gpu::Extent{2, 1, 1})
                  .has_value());
  // Origin (-1, 3) puts the two pixels at working x -1 and 0 on row 3.
  auto input = TiledTexture::new_raster_at_origin(context(), source, Transform2::identity(),
                                                  Point<int32_t, 2>(-1, 3))
                   .value();
  auto e = encoder();
  auto output = input.copy_for_invariant_transformation(context(), e, TextureFormat::RGBA8Unorm,
                                                        TextureKind::storage());
  ASSERT_TRUE(output.has_value()) << output.error().message();
  {
    auto pass = TiledTexture::make_compute_pass(context(), e, *pipeline, input, *output);
    ASSERT_TRUE(pass.has_value()) << pass.error().message();
    // Two workgroups of one invocation each, one per texel of the 2 x 1 tile. The shader ignores
    // ids outside the tile.
    pass->dispatch_workgroups(2, 1, 1);
    pass->end();
  }
  // Bounds x -1..2 give three texels. The third, at x 1, is outside the tile and stays
  // transparent.
  auto untiled = output->untile(context(), e, Bounds2i{{-1, 3}, {2, 4}});
  ASSERT_TRUE(untiled.has_value());
  submit(e);
  EXPECT_EQ(read_rgba8((*untiled)->texture()),
            (std::vector<uint8_t>{255, 245, 0, 40, 250, 249, 248, 255, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace zanbrel
