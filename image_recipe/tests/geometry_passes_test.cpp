// The blend, orientation and blit passes on the software driver, texel by texel against values
// worked out here; the crop, orientation and blit operations around them; and crops and turns
// of small images rendered end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/blit_op.hpp"
#include "image_recipe/src/image_recipe/modify_orientation_op.hpp"
#include "image_recipe/src/shaders/blend_pass.hpp"
#include "image_recipe/src/shaders/blit_pass.hpp"
#include "image_recipe/src/shaders/modify_orientation_pass.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "image_recipe/tests/orientation_cases.hpp"
#include "image_recipe/tests/recipe_test_ops.hpp"
#include "image_recipe/tests/tiled_texels_support.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using testing::Texel;
using testing_ops::box;

// The helpers upload float texels into a tiled texture, read texels back, decode a generated PNG
// into a root recipe, and render a recipe to PNG and decode its pixels.
class GeometryPasses : public testing_ops::GpuSuite {
 protected:
  TiledTexture raster(uint32_t width, uint32_t height, const std::vector<Texel>& texels) const {
    return testing::float_raster(context(), width, height, texels);
  }
  std::vector<Texel> read(const gpu::Texture& texture, uint32_t width, uint32_t height) const {
    return testing::read_texels(context(), texture, width, height);
  }

  static ImageRecipe png_root(const std::vector<testing::Pixel>& pixels) {
    auto image = Image::new_from_bytes(*context_, testing::rgba_png(pixels));
    EXPECT_TRUE(image) << image.error().message();
    auto root = builders::root_from_image(std::move(*image));
    EXPECT_TRUE(root) << root.error().message();
    return std::move(*root);
  }

  static Result<std::vector<testing::Pixel>> rendered(const ImageRecipe& recipe) {
    std::vector<uint8_t> bytes = ZB_TRY(block_on(render_recipe_to_png_bytes(recipe, *context_)));
    return testing::png_pixels(bytes);
  }
};

// Sizes must match before any channel is compared. An ASSERT here returns only from this helper,
// so the calling test keeps running.
void expect_texels(const std::vector<Texel>& got, const std::vector<Texel>& want, float tolerance,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    for (size_t c = 0; c < 4; ++c)
      EXPECT_NEAR(got[i][c], want[i][c], tolerance) << what << " texel " << i << " channel " << c;
  }
}

// Texel i of the 4 x 2 orientation input: distinct in every channel but blue.
Texel numbered(int i) {
  // For example, i = 3 gives (0.3, 0.7, 0.5, 0.4). Alpha runs from 0.25 to 0.6 over the eight
  // texels.
  return {0.1f * float(i), 1.0f - 0.1f * float(i), 0.5f, 0.25f + 0.05f * float(i)};
}

// Each table case runs on both the render path and the compute path. The texels only move, so they
// must match exactly (tolerance 0) in an RGBA32Float output whose bounds start at the origin.
TEST_F(GeometryPasses, OrientationPassMovesEveryTexelOnBothPaths) {
  std::vector<Texel> input_texels;
  for (int i = 0; i < 8; ++i) input_texels.push_back(numbered(i));
  const TiledTexture input = raster(4, 2, input_texels);
  for (const testing::OrientationCase& c : testing::orientation_cases_4x2()) {
    std::vector<Texel> want;
    for (int i : c.texels) want.push_back(numbered(i));
    const auto width = uint32_t(c.out_width);
    // There are eight texels in all, so a 4-wide output is 2 high and a 2-wide one is 4 high.
    const uint32_t height = 8 / width;
    for (bool use_compute : {false, true}) {
      const std::string what = std::string(orientation_change_template_name(c.change)) +
                               (use_compute ? " compute" : " render");
      std::optional<TiledTexture> output;
      {
        RenderContext render = render_context();
        auto made =
            modify_orientation_on_path(render, input, c.change, box(0, 0, 4, 2), use_compute);
        ASSERT_TRUE(made) << what << ": " << made.error().message();
        output = std::move(*made);
      }  // dropping the render context submits and waits
      EXPECT_EQ(output->gpu_texture().format(), gpu::TextureFormat::RGBA32Float) << what;
      EXPECT_EQ(TiledTexture::working_space_bounds_for_tiles(output->tiles()),
                box(0, 0, float(width), float(height)))
          << what;
      expect_texels(read(output->gpu_texture(), width, height), want, 0, what);
    }
  }
}

TEST_F(GeometryPasses, OrientationPassSizesAndRefusals) {
  // The examples fit rounding max minus min to the nearest integer with halves away from zero:
  // 99.5 gives 100, 50.2 gives 50 and -2.5 gives -3. The value 1e20 saturates to the int32
  // maximum.
  EXPECT_EQ(orientation_input_size(box(3, 7, 102.5f, 57.2f)), (OrientationSize{100, 50}));
  EXPECT_EQ(orientation_input_size(box(0, 0, -2.5f, 1e20f)),
            (OrientationSize{-3, std::numeric_limits<int32_t>::max()}));

  // A BGRA8Unorm input is refused with UnsupportedTextureFormat, and the refusal leaves no texture
  // retained by the render context.
  auto bgra = context().get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::BGRA8Unorm, 2, 2, 1});
  ASSERT_TRUE(bgra);
  auto input = TiledTexture::new_for_raster_image(
      context(), std::make_shared<const TextureHandle>(std::move(*bgra)), Transform2::identity());
  ASSERT_TRUE(input);
  RenderContext render = render_context();
  auto refused = modify_orientation(render, *input, OrientationChange::Rotate180, box(0, 0, 2, 2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), Error(errors::UnsupportedTextureFormat{}).message());
  EXPECT_TRUE(render.retained_textures().empty());
}

// The rule of the blend pass for one pixel, with straight-alpha colours.
Texel composite(BlendMode mode, const Texel& f, const Texel& b) {
  // Stencil keeps the background's colour and multiplies the two alphas, whatever the foreground's
  // colour is.
  if (mode == BlendMode::Stencil) return {b[0], b[1], b[2], f[3] * b[3]};
  // When one side is fully transparent the other comes back unchanged, so the mode matters only
  // where both are present.
  if (f[3] <= 0) return b;
  if (b[3] <= 0) return f;
  // Alpha combines as foreground over background: for the first texel, 0.5 + 0.75 * 0.5 = 0.875.
  const float a = f[3] + b[3] * (1 - f[3]);
  Texel out{0, 0, 0, a};
  for (size_t c = 0; c < 3; ++c) {
    // Alpha and any mode not listed take the foreground's colour where the two overlap.
    const float both = mode == BlendMode::Add        ? f[c] + b[c]
                       : mode == BlendMode::Subtract ? f[c] - b[c]
                       : mode == BlendMode::Max      ? std::max(f[c], b[c])
                       : mode == BlendMode::Min      ? std::min(f[c], b[c])
                       : mode == BlendMode::Multiply ? f[c] * b[c]
                                                     : f[c];
    // The three weights are foreground alone, background alone and the overlap. For the first
    // texel they are 0.125, 0.375 and 0.375, which sum to a = 0.875. Dividing by a returns
    // straight alpha.
    out[c] = (f[c] * f[3] * (1 - b[3]) + b[c] * b[3] * (1 - f[3]) + both * f[3] * b[3]) / a;
  }
  return out;
}

TEST_F(GeometryPasses, BlendPassAppliesEachModeWhereBothArePresent) {
  // Both present, only the background, only the foreground, both opaque white.
  const std::vector<Texel> fg = {
      {0.2f, 0.5f, 0.9f, 0.5f}, {0.7f, 0.7f, 0.7f, 0}, {0.3f, 0.6f, 0.1f, 0.8f}, {1, 1, 1, 1}};
  const std::vector<Texel> bg = {
      {0.6f, 0.4f, 0.1f, 0.75f}, {0.1f, 0.9f, 0.3f, 0.6f}, {0.5f, 0.5f, 0.5f, 0}, {1, 1, 1, 1}};
  const TiledTexture foreground = raster(4, 1, fg);
  const TiledTexture background = raster(4, 1, bg);
  // Every mode from 0 through Stencil is checked. The pass writes RGBA16Float, hence the looser
  // 2e-3 tolerance.
  for (int m = 0; m <= int(BlendMode::Stencil); ++m) {
    const auto mode = static_cast<BlendMode>(m);
    std::vector<Texel> want;
    for (size_t i = 0; i < fg.size(); ++i) want.push_back(composite(mode, fg[i], bg[i]));
    std::optional<TiledTexture> output;
    {
      RenderContext render = render_context();
      auto made = blend(render, foreground, background, box(0, 0, 4, 1), mode);
      ASSERT_TRUE(made) << made.error().message();
      output = std::move(*made);
    }
    EXPECT_EQ(output->gpu_texture().format(), gpu::TextureFormat::RGBA16Float);
    expect_texels(read(output->gpu_texture(), 4, 1), want, 2e-3f,
                  std::string(blend_mode_name(mode)));
  }
}

TEST_F(GeometryPasses, BlitLetterboxesIntoTheTarget) {
  const std::vector<Texel> content = {{0.1f, 0, 0, 1}, {0.2f, 0, 0, 1}, {0.3f, 0, 0, 1},
                                      {0.4f, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0.6f, 0, 1},
                                      {0, 0.7f, 0, 1}, {0, 0.8f, 0, 1}};
  // The 4 x 2 content is drawn into a 4 x 4 target.
  const TiledTexture input = raster(4, 2, content);
  auto target = context().get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA32Float, 4, 4, 1});
  ASSERT_TRUE(target);
  const Texel black{0, 0, 0, 1};
  std::vector<Texel> row0(content.begin(), content.begin() + 4);
  std::vector<Texel> row1(content.begin() + 4, content.end());
  auto rows = [](std::initializer_list<std::vector<Texel>> list) {
    std::vector<Texel> all;
    for (const auto& r : list) all.insert(all.end(), r.begin(), r.end());
    return all;
  };
  const std::vector<Texel> bar(4, black);
  struct Case {
    bool keep_aspect_ratio;
    std::vector<Texel> want;
  };
  // Keeping the aspect ratio, 2:1 content in a square target fills the width and two middle rows,
  // with opaque black bars above and below. Stretching instead doubles each content row. Both
  // cases draw into the same target in turn.
  const Case cases[] = {{true, rows({bar, row0, row1, bar})},
                        {false, rows({row0, row0, row1, row1})}};
  for (const Case& c : cases) {
    {
      RenderContext render = render_context();
      auto drawn = blit(render, input, target->texture(), c.keep_aspect_ratio);
      ASSERT_TRUE(drawn) << drawn.error().message();
    }
    expect_texels(read(target->texture(), 4, 4), c.want, 0,
                  c.keep_aspect_ratio ? "letterboxed" : "stretched");
  }

  // The operation draws the same way and hands back no texture.
  const BlitOp op(testing_ops::fake(testing_ops::FakeOp(std::make_shared<testing_ops::Probe>(), 1,
                                                        box(0, 0, 4, 2))),
                  target->texture());
  // BlitOp reports its target's 4 x 4 as its bounds, not the fake input's 4 x 2. Its passes
  // succeed with an empty optional, because the drawing goes into the target.
  EXPECT_EQ(op.working_space_bounds(), box(0, 0, 4, 4));
  RenderContext render = render_context();
  auto result = op.perform_render_passes(render, std::span(&input, 1), box(0, 0, 4, 4),
                                         Transform2::identity());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(result->has_value());
}

TEST_F(GeometryPasses, BlitHalfExtentsKeepTheContentsAspect) {
  struct Case {
    BlitContentSize content;
    uint32_t width, height;
    bool keep;
    BlitHalfExtents want;
  };
  // 200 x 100 content in a 100 x 100 target fills the width at half height. 100 x 200 in a 200 x
  // 100 target gets a quarter of the width. Equal aspects, or keep set to false, fill the target.
  // Zero-size content in a 100 x 50 target gives (0.5, 1), the same as square content.
  const Case cases[] = {
      {{200, 100}, 100, 100, true, {1, 0.5f}}, {{100, 200}, 200, 100, true, {0.25f, 1}},
      {{100, 50}, 200, 100, true, {1, 1}},     {{200, 100}, 100, 100, false, {1, 1}},
      {{0, 0}, 100, 50, true, {0.5f, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blit_half_extents(c.content, c.width, c.height, c.keep), c.want)
        << c.content.width << " x " << c.content.height;
}

// Under a translation, the op returns the input texture itself with orientation_transform composed
// onto its screen-to-texture transform. No encoder work is queued.
TEST_F(GeometryPasses, TurnedUnderAMovingTransformTheInputTextureIsReread) {
  const TiledTexture input = raster(4, 2, std::vector<Texel>(8, Texel{1, 0, 0, 1}));
  const ModifyOrientationOp op(testing_ops::fake(testing_ops::FakeOp(
                                   std::make_shared<testing_ops::Probe>(), 1, box(0, 0, 4, 2))),
                               OrientationChange::Rotate90Clockwise);
  RenderContext render = render_context();
  auto result = op.perform_render_passes(render, std::span(&input, 1), box(0, 0, 2, 4),
                                         Transform2::translation(-1, 0));
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ((*result)->texture(), input.texture());
  EXPECT_EQ((*result)->screen_to_texture_transform(),
            mul(orientation_transform(OrientationChange::Rotate90Clockwise, 4, 2),
                input.screen_to_texture_transform()));
  EXPECT_FALSE(render.encoder_has_work());
}

// One row of opaque red, green, blue and white.
const std::vector<testing::Pixel> kRow = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};

TEST_F(GeometryPasses, CropCopiesItsRegionUnderTheIdentity) {
  // The first rect's min x of 3.7 exceeds its max x of 1.
  Result<ImageRecipe> cropped = builders::cropped(png_root(kRow), context(), box(3.7f, 1, 1, 0));
  ASSERT_FALSE(cropped);  // one side backwards
  cropped = builders::cropped(png_root(kRow), context(), box(1, 0, 3.7f, 1));
  ASSERT_TRUE(cropped) << cropped.error().message();
  EXPECT_EQ(cropped->working_space_bounds(), box(1, 0, 3.7f, 1));
  auto pixels = rendered(*cropped);
  ASSERT_TRUE(pixels) << pixels.error().message();
  // The region is cut at whole pixels toward zero (1 to 3), while the crop's bounds reach 3.7, so
  // the image is 3 wide with its last pixel transparent.
  testing::expect_pixels_near(*pixels, {kRow[1], kRow[2], {0, 0, 0, 0}}, 0.5f / 255,
                              "columns 1 and 2");

  // Moved, the crop masks its input with its painted rectangle: the rect (1, 0)-(3.7, 1) lands
  // on (2, 0)-(4.7, 1), so the last column keeps the samples left of 4.7 (three of four).
  Result<ImageRecipe> moved = builders::transform(*cropped, Transform2::translation(1, 0));
  ASSERT_TRUE(moved);
  auto shifted = rendered(*moved);
  ASSERT_TRUE(shifted) << shifted.error().message();
  // The wider tolerance allows for the partly covered last column.
  testing::expect_pixels_near(*shifted,
                              {{0, 0, 0, 0}, {0, 0, 0, 0}, kRow[1], kRow[2], {1, 1, 1, 0.75f}},
                              1.5f / 255, "shifted crop");
}

// The 4 x 1 row turned clockwise renders as a column with the same pixels in the same order, read
// top to bottom. Turning it counter-clockwise restores the row.
TEST_F(GeometryPasses, QuarterTurnsBackAndForthRestoreTheImage) {
  const ImageRecipe root = png_root(kRow);
  const ImageRecipe turned =
      builders::modify_orientation(root, OrientationChange::Rotate90Clockwise);
  auto column = rendered(turned);
  ASSERT_TRUE(column) << column.error().message();
  testing::expect_pixels_near(*column, kRow, 0.5f / 255, "a row turned into a column");
  const ImageRecipe back =
      builders::modify_orientation(turned, OrientationChange::Rotate90CounterClockwise);
  auto row = rendered(back);
  ASSERT_TRUE(row) << row.error().message();
  testing::expect_pixels_near(*row, kRow, 0.5f / 255, "turned back");

  // Fusion keeps both changes as they are.
  RenderContext render = render_context();
  auto fused = back.run_fuse(render);
  ASSERT_TRUE(fused) << fused.error().message();
  const auto* outer = fused->op_as<ModifyOrientationOp>();
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->change(), OrientationChange::Rotate90CounterClockwise);
  const auto* inner = outer->input().op_as<ModifyOrientationOp>();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->change(), OrientationChange::Rotate90Clockwise);
}

// Each output pixel takes the background's colour with the product of the two alphas. Where the
// mask is transparent, green and white keep their colour at alpha 0, and the black mask pixel over
// red leaves red.
TEST_F(GeometryPasses, StencilBlendKeepsTheBackgroundsColour) {
  const ImageRecipe background = png_root(kRow);
  const ImageRecipe mask = png_root({{0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}});
  auto pixels =
      rendered(builders::blend(mask, background, Transform2::identity(), BlendMode::Stencil));
  ASSERT_TRUE(pixels) << pixels.error().message();
  testing::expect_pixels_near(*pixels, {kRow[0], {0, 1, 0, 0}, kRow[2], {1, 1, 1, 0}}, 0.5f / 255,
                              "stencil");
}

// Every refusal gives the same message, whichever way the area fails to be positive.
TEST_F(GeometryPasses, CropBuilderNeedsPositiveSides) {
  const ImageRecipe input = testing_ops::fake(
      testing_ops::FakeOp(std::make_shared<testing_ops::Probe>(), 1, box(0, 0, 10, 10)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string what;
    Bounds2f rect;
    bool accepted;
  };
  const Case cases[] = {
      {"ordinary", box(1, 1, 5, 6), true},
      {"zero width", box(1, 1, 1, 6), false},
      {"zero height", box(1, 6, 5, 6), false},
      {"one side backwards", box(5, 1, 1, 6), false},
      // Both sides backwards give a positive product, yet no positive area.
      {"both sides backwards", box(5, 6, 1, 1), false},
      {"NaN coordinate", box(1, 1, nan, 6), false},
  };
  for (const Case& c : cases) {
    Result<ImageRecipe> made = builders::cropped(input, context(), c.rect);
    EXPECT_EQ(made.has_value(), c.accepted) << c.what;
    if (!made) {
      EXPECT_EQ(made.error().message(), "Invalid input: crop rect must have a positive area");
    }
  }
}

}  // namespace
}  // namespace zanbrel
