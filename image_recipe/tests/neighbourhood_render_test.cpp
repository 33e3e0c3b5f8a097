// Neighbourhood filters on the software driver: a single bright texel blurred, box-blurred,
// convolved, median-filtered and grown or shrunk by morphology, each against sums computed
// here; and a render of part of the image equal to that part of a whole render.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/src/readback.hpp"
#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/shaders/convolution_pass.hpp"
#include "image_recipe/src/shaders/morphological_pass.hpp"
#include "image_recipe/tests/recipe_render_support.hpp"

namespace zanbrel {
namespace {

using testing::Color;

constexpr uint32_t kSide = 9;

// A kSide x kSide image, transparent but for the texels `lit` marks, which are opaque white.
std::vector<Color> texels_where(const std::function<bool(int, int)>& lit) {
  std::vector<Color> texels;
  for (int y = 0; y < int(kSide); ++y) {
    for (int x = 0; x < int(kSide); ++x) {
      texels.push_back(lit(x, y) ? Color{1, 1, 1, 1} : Color{0, 0, 0, 0});
    }
  }
  return texels;
}

bool centre(int x, int y) { return x == 4 && y == 4; }
bool centre_block(int x, int y) { return std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1; }

class NeighbourhoodRenders : public testing::RecipeRenderSuite {
 protected:
  // The texels as a root in premultiplied linear sRGB, so the blurs convert nothing.
  ImageRecipe root(const std::vector<Color>& texels) const {
    return RecipeRenderSuite::root(kSide, kSide, texels, PixelEncoding::PremultipliedAlpha);
  }

  static Color grey(float v) { return {v, v, v, v}; }
};

TEST_F(NeighbourhoodRenders, GaussianSpreadsTheTexelByTheProductOfItsWeights) {
  const std::vector<float> w = builders::gaussian_weights(1.0f, 3);
  const Rendered got = render(builders::gaussian_blur(root(texels_where(centre)), context(), 1.0f));
  EXPECT_EQ(got.width, kSide + 6);
  expect_everywhere(
      got,
      [&](int x, int y) {
        const int dx = x - 4;
        const int dy = y - 4;
        if (std::abs(dx) > 3 || std::abs(dy) > 3) return grey(0);
        return grey(w[dx + 3] * w[dy + 3]);
      },
      "gaussian");
}

TEST_F(NeighbourhoodRenders, BoxBlurSharesTheTexelOverItsSquare) {
  const Rendered got = render(builders::box_blur(root(texels_where(centre)), context(), 1));
  expect_everywhere(
      got, [](int x, int y) { return grey(centre_block(x, y) ? 1.0f / 9.0f : 0.0f); }, "box");
}

TEST_F(NeighbourhoodRenders, ConvolutionIsNotFlippedAndKeepsTheCentreAlpha) {
  // The weight at column 2, row 0 reads the sample one right and one up of each pixel.
  std::vector<float> kernel(9, 0.0f);
  kernel[2] = 1.0f;
  const Rendered got =
      render(builders::convolution(root(texels_where(centre)), kernel, 3, 3, false));
  expect_everywhere(
      got,
      [](int x, int y) {
        const float colour = (x == 3 && y == 5) ? 1.0f : 0.0f;
        const float alpha = centre(x, y) ? 1.0f : 0.0f;
        return Color{colour, colour, colour, alpha};
      },
      "shifted");

  // An even width reads only its first three columns: the fourth column's weight is unused.
  std::vector<float> even(16, 0.0f);
  even[3] = 100.0f;
  even[5] = 0.5f;
  const Rendered got_even =
      render(builders::convolution(root(texels_where(centre)), even, 4, 4, true));
  expect_everywhere(
      got_even, [](int x, int y) { return grey(centre(x, y) ? 0.5f : 0.0f); }, "even");
}

// Under a transform that halves working-space steps, a tap one pixel to the left lands half a
// texel left, between two texels, and must read their bilinear mix, not either texel alone.
TEST_F(NeighbourhoodRenders, ConvolutionTapsBetweenTexelsReadTheBilinearMix) {
  const TiledTexture input = testing::raster(context(), kSide, kSide, texels_where(centre));
  const Bounds2f whole{{0, 0}, {float(kSide), float(kSide)}};
  const std::vector<float> left_only = {1.0f, 0.0f, 0.0f};
  std::optional<TiledTexture> out;
  {
    RenderContext rc = render_context();
    auto made = convolution(rc, input, left_only, 3, 1, Transform2::scale(2.0f, 2.0f), whole, true);
    ASSERT_TRUE(made) << made.error().message();
    out = std::move(*made);
    rc.set_encoder_has_work();
  }
  const std::vector<Color> texels = read_texels(out->gpu_texture(), kSide, kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool half_lit = y == 4 && (x == 4 || x == 5);
      testing::expect_near_color(texels[y * kSide + x], half_lit ? grey(0.5f) : grey(0.0f),
                                 fmt::format("texel ({}, {})", x, y));
    }
  }
}

TEST_F(NeighbourhoodRenders, MorphologyGrowsAndShrinksSquares) {
  const Rendered grown = render(builders::morphological_max(root(texels_where(centre)), 1));
  expect_everywhere(
      grown, [](int x, int y) { return grey(centre_block(x, y) ? 1.0f : 0.0f); }, "dilation");
  const Rendered shrunk = render(builders::morphological_min(root(texels_where(centre_block)), 1));
  expect_everywhere(
      shrunk, [](int x, int y) { return grey(centre(x, y) ? 1.0f : 0.0f); }, "erosion");
}

// Dilation of an image whose lit rows lie just outside a band of the output: the band rendered
// alone must match the same rows of the whole image.
TEST_F(NeighbourhoodRenders, MorphologyOfABandMatchesTheWholeImage) {
  const auto lit = [](int x, int y) { return (y == 1 && x == 2) || (y == 7 && x == 6); };
  const TiledTexture input = testing::raster(context(), kSide, kSide, texels_where(lit));
  const Bounds2f whole{{0, 0}, {float(kSide), float(kSide)}};
  const Bounds2f band{{0, 3}, {float(kSide), 6}};
  std::optional<TiledTexture> full;
  std::optional<TiledTexture> part;
  {
    RenderContext rc = render_context();
    auto made_full = morphological_internal(rc, input, 2, true, Transform2::identity(), whole);
    ASSERT_TRUE(made_full) << made_full.error().message();
    auto made_part = morphological_internal(rc, input, 2, true, Transform2::identity(), band);
    ASSERT_TRUE(made_part) << made_part.error().message();
    full = std::move(*made_full);
    part = std::move(*made_part);
    rc.set_encoder_has_work();
    // Dropping the render context submits its work and waits for it.
  }
  const std::vector<Color> whole_texels = read_texels(full->gpu_texture(), kSide, kSide);
  const std::vector<Color> band_texels = read_texels(part->gpu_texture(), kSide, 3);
  ASSERT_EQ(band_texels.size(), kSide * 3);
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      testing::expect_near_color(band_texels[y * kSide + x], whole_texels[(y + 3) * kSide + x],
                                 fmt::format("band texel ({}, {})", x, y + 3));
    }
  }
  // The rows next to the band's edges reach the lit texels two rows away.
  testing::expect_near_color(band_texels[0 * kSide + 2], grey(1), "top row under the lit texel");
  testing::expect_near_color(band_texels[2 * kSide + 6], grey(1), "bottom row over the lit texel");
}

}  // namespace
}  // namespace zanbrel
