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
#include <vector>

#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

uint32_t u32_at(std::span<const std::byte> bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

float f32_at(std::span<const std::byte> bytes, size_t at) { return std::bit_cast<float>(u32_at(bytes, at)); }

bool all_zero(std::span<const std::byte> bytes) {
  return std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte{0}; });
}

TEST(TilesUniform, LayoutOffsetsAndSize) {
  EXPECT_EQ(sizeof(Tile), 32u);
  EXPECT_EQ(tiles_uniform::tiles_offset, 16u);
  EXPECT_EQ(tiles_uniform::transform_offset, 2064u);
  EXPECT_EQ(tiles_uniform::size, 2112u);
}

TEST(TilesUniform, TileFieldsCountAndEmptySlots) {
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
    EXPECT_TRUE(all_zero(b.subspan(4, 12)));
    for (size_t slot = 0; slot < 64; ++slot) {
      auto s = b.subspan(16 + 32 * slot, 32);
      if (slot >= c.tiles.size()) {
        EXPECT_TRUE(all_zero(s)) << "slot " << slot;
        continue;
      }
      const uint32_t expected[8] = {static_cast<uint32_t>(-7), 300, 21, 22, 3, 40, 50, 0};
      for (size_t f = 0; f < 8; ++f) EXPECT_EQ(u32_at(s, 4 * f), expected[f]) << "slot " << slot << " field " << f;
    }
    // The identity's columns.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f32_at(b, 2064 + 4 * i), identity[i]) << i;
  }
}

TEST(TilesUniform, TransformColumnsAreTheForwardMatrixColumns) {
  Transform2 t;
  t.matrix.entries = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  t.inverse.entries = {};
  auto bytes = tiles_uniform::bytes({}, t);
  ASSERT_TRUE(bytes.has_value());
  const float expected[12] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(f32_at(*bytes, 2064 + 4 * i), expected[i]) << i;
}

TEST(TilesUniform, MoreThanSixtyFourTilesAreRefused) {
  for (size_t n : {65, 200}) {
    auto bytes = tiles_uniform::bytes(std::vector<Tile>(n, Tile{0, 0, 1, 1, 0, 0, 0, 0}), Transform2::identity());
    ASSERT_FALSE(bytes.has_value()) << n;
    EXPECT_TRUE(bytes.error().is<errors::InternalUnexpected>());
    EXPECT_EQ(bytes.error().message(),
              fmt::format("Internal error: A tile list of {} tiles cannot be represented; the tiles uniform holds 64.", n));
  }
}

TEST(TileBounds, WorkingSpaceBoundsOfTileLists) {
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    Bounds2f expected;
  };
  const Case cases[] = {
      {"none", {}, {{0, 0}, {0, 0}}},
      {"two", {{0, 0, 10, 10, 0, 0, 0, 0}, {20, -5, 5, 5, 0, 0, 0, 0}}, {{0, -5}, {25, 10}}},
      {"negative size is ordered", {{10, 10, -4, -6, 0, 0, 0, 0}}, {{6, 4}, {10, 10}}},
      {"one far away", {{-100, 3, 1, 2, 1, 7, 7, 0}}, {{-100, 3}, {-99, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TiledTexture::working_space_bounds_for_tiles(c.tiles), c.expected) << c.name;
}

// GPU tests on the context's pool and device.
class TiledTextureGpu : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = block_on(Context::create(context::current_dir_root_path()));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    context_.emplace(std::move(*made));
  }
  static void TearDownTestSuite() { context_.reset(); }

  const Context& context() const { return *context_; }

  gpu::CommandEncoder encoder() const { return context().device().create_command_encoder("tiled texture test"); }

  void submit(const gpu::CommandEncoder& e) const {
    auto submitted = context().submit_profiled_render(e);
    ASSERT_TRUE(submitted.has_value()) << submitted.error().message();
    ASSERT_TRUE(context().queue().wait_for_submitted_work().has_value());
  }

  // Every RGBA8 texel of layer 0, rows unpadded.
  std::vector<uint8_t> read_rgba8(const gpu::Texture& texture) const {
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
    for (uint32_t y = 0; y < texture.height(); ++y) {
      auto begin = reinterpret_cast<const uint8_t*>(bytes->data()) + size_t{y} * row;
      out.insert(out.end(), begin, begin + texture.width() * 4);
    }
    return out;
  }

  // Fills every texel of layer 0 with `value` bytes.
  void fill(const gpu::Texture& texture, uint8_t value) const {
    std::vector<std::byte> data(size_t{texture.width()} * texture.height() * 4, std::byte{value});
    auto written = context().queue().write_texture(texture, {}, data, gpu::BufferLayout{0, texture.width() * 4, texture.height()},
                                                   gpu::Extent{texture.width(), texture.height(), 1});
    ASSERT_TRUE(written.has_value());
  }

  TiledTexture::SharedTexture exact(TextureKind kind, uint32_t w, uint32_t h, uint32_t layers = 1) const {
    auto handle = context().get_texture_exact(TextureKey{kind, gpu::TextureFormat::RGBA8Unorm, w, h, layers});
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
  const Case cases[] = {
      {"fractions", {{10.2f, 20.7f}, {30.5f, 40.1f}}, Tile{10, 20, 21, 21, 0, 0, 0, 0}},
      {"zero width", {{5, 5}, {5, 9}}, std::nullopt},
      {"backwards", {{30, 40}, {10, 20}}, Tile{10, 20, 20, 20, 0, 0, 0, 0}},
      {"negative origin", {{-3.5f, -1}, {0, 2}}, Tile{-4, -1, 4, 3, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = encoder();
    auto made = TiledTexture::new_to_render_in_screen_bounds(context(), e, c.screen, TextureFormat::RGBA16Float,
                                                             TextureKind::render(1));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_EQ(made->screen_to_texture_transform(), Transform2::identity());
    EXPECT_EQ(made->gpu_texture().format(), gpu::TextureFormat::RGBA16Float);
    EXPECT_EQ(made->gpu_texture().layers(), 1u);
    EXPECT_EQ(made->tiles_buffer().size(), 2112u);
    if (c.tile) {
      ASSERT_EQ(made->tiles().size(), 1u);
      EXPECT_EQ(made->tiles()[0], *c.tile);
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
  auto made = TiledTexture::new_to_render_in_screen_bounds(context(), e, {{0, 0}, {1e9f, 4}}, TextureFormat::RGBA8Unorm,
                                                           TextureKind::render(1));
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().is<errors::TextureTooLarge>());
}

TEST_F(TiledTextureGpu, SixtyFiveTilesAreRefusedNotTruncated) {
  auto texture = exact(TextureKind::render(1), 4, 4);
  auto made = TiledTexture::create(context(), texture, std::vector<Tile>(65, Tile{0, 0, 1, 1, 0, 0, 0, 0}),
                                   Transform2::identity());
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().is<errors::InternalUnexpected>());
  auto sixty_four = TiledTexture::create(context(), texture, std::vector<Tile>(64, Tile{0, 0, 1, 1, 0, 0, 0, 0}),
                                         Transform2::identity());
  ASSERT_TRUE(sixty_four.has_value()) << sixty_four.error().message();
  EXPECT_EQ(sixty_four->tiles().size(), 64u);
}

TEST_F(TiledTextureGpu, TransparentAndRasterConstructors) {
  auto transparent = TiledTexture::transparent(context());
  ASSERT_TRUE(transparent.has_value()) << transparent.error().message();
  EXPECT_TRUE(transparent->tiles().empty());
  EXPECT_EQ(transparent->gpu_texture().width(), 1u);
  EXPECT_EQ(transparent->gpu_texture().height(), 1u);
  EXPECT_EQ(transparent->gpu_texture().format(), gpu::TextureFormat::RGBA16Float);
  EXPECT_EQ(transparent->screen_to_texture_transform(), Transform2::identity());

  auto texture = exact(TextureKind::render(1), 6, 3);
  auto raster = TiledTexture::new_raster_at_origin(context(), texture, Transform2::translation(1, 2), Point<int32_t, 2>(-2, 5));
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
  auto copy = raster->copy_for_invariant_transformation(context(), e, TextureFormat::RGBA8Unorm, TextureKind::storage());
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  EXPECT_NE(copy->texture(), raster->texture());
  EXPECT_EQ(copy->tiles(), raster->tiles());
  EXPECT_EQ(copy->screen_to_texture_transform(), raster->screen_to_texture_transform());
  EXPECT_GE(copy->gpu_texture().width(), 6u);
  submit(e);
}

TEST_F(TiledTextureGpu, UntileOfTheWholeSingleLayerImageIsTheTextureItself) {
  auto texture = exact(TextureKind::render(1), 4, 3);
  auto tiled = TiledTexture::new_for_raster_image(context(), texture, Transform2::identity()).value();
  auto e = encoder();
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
    auto dirty = exact(TextureKind::storage(), 5, 1);
    fill(dirty->texture(), 0xEE);
    dirty_id = dirty->id();
  }
  // Source: a 2x1 image with pixels (1,2,3,4) and (5,6,7,8), placed at origin (10, 0).
  auto source = exact(TextureKind::render(1), 2, 1);
  const std::vector<std::byte> pixels = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4},
                                         std::byte{5}, std::byte{6}, std::byte{7}, std::byte{8}};
  ASSERT_TRUE(context().queue().write_texture(source->texture(), {}, pixels, gpu::BufferLayout{0, 8, 1}, gpu::Extent{2, 1, 1}).has_value());
  auto tiled = TiledTexture::new_raster_at_origin(context(), source, Transform2::identity(), Point<int32_t, 2>(10, 0)).value();

  auto e = encoder();
  auto untiled = tiled.untile(context(), e, Bounds2i{{8, 0}, {13, 1}});
  ASSERT_TRUE(untiled.has_value()) << untiled.error().message();
  submit(e);
  auto reclaimed = context().consume_texture_pool_reclaimed_textures().value();
  EXPECT_TRUE(reclaimed.contains(dirty_id)) << "the test meant to reuse the dirtied texture";
  EXPECT_EQ(read_rgba8((*untiled)->texture()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST_F(TiledTextureGpu, UntileOfZeroWidthBoundsIsOnePixelWideAndEmpty) {
  auto source = exact(TextureKind::render(1), 2, 2);
  auto tiled = TiledTexture::new_for_raster_image(context(), source, Transform2::identity()).value();
  auto e = encoder();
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
      auto dirty = context().get_texture_bigger_than(TextureKey{kind, gpu::TextureFormat::RGBA8Unorm, 7, 3, 1});
      ASSERT_TRUE(dirty.has_value());
      fill(dirty->texture(), 0xAB);
      dirty_id = dirty->id();
    }
    auto e = encoder();
    auto target = TiledTexture::new_to_render_in_screen_bounds(context(), e, {{0, 0}, {7, 3}}, TextureFormat::RGBA8Unorm, kind);
    ASSERT_TRUE(target.has_value()) << target.error().message();
    submit(e);
    EXPECT_TRUE(context().consume_texture_pool_reclaimed_textures().value().contains(dirty_id));
    auto texels = read_rgba8(target->gpu_texture());
    EXPECT_TRUE(std::ranges::all_of(texels, [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace zanbrel
