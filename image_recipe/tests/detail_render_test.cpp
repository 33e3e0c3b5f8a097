// Filters built from other builders, on the software driver: sharpening and the colour median
// of small images against values computed here (the median for every window size, with taps on
// texel centres, between texels and across tiles), the foreground refinement under full and
// empty mattes, and the effects that crop to their input's bounds leaving infinite bounds alone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/detail_builders.hpp"
#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/src/builders/effect_bodies.hpp"
#include "image_recipe/src/builders/median_selection.hpp"
#include "image_recipe/src/builders/refine_foreground.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
#include "image_recipe/src/shaders/effect_shader_passes.hpp"
#include "image_recipe/tests/recipe_render_support.hpp"

namespace zanbrel::builders {
namespace {

using testing::Color;

constexpr int kSide = 15;
constexpr float kGrey = 0.2f;
constexpr float kBright = 0.9f;

// Opaque grey with opaque bright texels where `bright` says.
template <class F>
std::vector<Color> opaque_texels(F bright) {
  std::vector<Color> texels;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float v = bright(x, y) ? kBright : kGrey;
      texels.push_back({v, v, v, 1.0f});
    }
  }
  return texels;
}

bool centre(int x, int y) { return x == 7 && y == 7; }

// Random texels, row by row: colours in eighths, so that windows hold ties, alpha in quarters.
std::vector<Color> random_texels(int width, int height) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> eighths(0, 8), quarters(1, 4);
  std::vector<Color> texels;
  for (int i = 0; i < width * height; ++i)
    texels.push_back({eighths(random) / 8.0f, eighths(random) / 8.0f, eighths(random) / 8.0f,
                      quarters(random) / 4.0f});
  return texels;
}

// The texel at (x, y) of a width x height image, transparent black outside it.
Color texel_at(const std::vector<Color>& texels, int width, int height, int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  return texels[size_t(y) * size_t(width) + size_t(x)];
}

// The bilinear mix of the texels around texture point (x + 0.5, y + 0.5).
Color bilinear(const std::vector<Color>& texels, int width, int height, float x, float y) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  Color mixed{};
  for (size_t c = 0; c < 4; ++c) {
    const auto at = [&](int i, int j) { return texel_at(texels, width, height, i, j)[c]; };
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    mixed[c] = top * (1 - fy) + bottom * fy;
  }
  return mixed;
}

// Each colour channel's middle value over the taps tap(dx, dy) up to `reach` away, sorted
// outright; alpha is the centre tap's.
Color median_of_taps(int reach, const std::function<Color(int, int)>& tap) {
  Color median{};
  std::vector<float> values;
  for (size_t c = 0; c < 3; ++c) {
    values.clear();
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) values.push_back(tap(dx, dy)[c]);
    std::sort(values.begin(), values.end());
    median[c] = values[values.size() / 2];
  }
  median[3] = tap(0, 0)[3];
  return median;
}

class DetailRenders : public testing::RecipeRenderSuite {
 protected:
  template <class F>
  ImageRecipe linear_image(F bright) const {
    return root(kSide, kSide, opaque_texels(bright), PixelEncoding::Linear);
  }

  // The median pass of a `side` x `side` window alone over `input`, the working space mapped
  // to the screen by `transform`; the top-left width x height texels of its output.
  std::vector<Color> median_pass(const TiledTexture& input, int side, const Transform2& transform,
                                 int width, int height) const {
    auto helpers = effect_bodies::wgsl("median_helpers");
    EXPECT_TRUE(helpers);
    if (!helpers) return {};
    std::optional<TiledTexture> out;
    {
      RenderContext rc = render_context();
      auto made = spacial_displacement_shader(rc, input, median_body(side), *helpers, {}, transform,
                                              {{0, 0}, {float(width), float(height)}});
      EXPECT_TRUE(made) << made.error().message();
      if (!made) return {};
      out = std::move(*made);
      rc.set_encoder_has_work();
    }
    return read_texels(out->gpu_texture(), uint32_t(width), uint32_t(height));
  }
};

TEST_F(DetailRenders, SharpenAddsTheDifferenceFromTheBlur) {
  const float strength = 1.5f;
  const std::vector<float> w = gaussian_weights(1.0f, 3);
  const Rendered got = render(sharpen(linear_image(centre), *context_, 1.0f, strength));
  // Within three texels of the centre the blur's window stays inside the opaque image.
  for (int y = 4; y <= 10; ++y) {
    for (int x = 4; x <= 10; ++x) {
      float blurred = 0.0f;
      for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
          blurred += w[i + 3] * w[j + 3] * (centre(x + i, y + j) ? kBright : kGrey);
        }
      }
      const float original = centre(x, y) ? kBright : kGrey;
      const float want = original + strength * (original - blurred);
      for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(got.at(x, y)[c], want, 2e-3f) << fmt::format("({}, {}) channel {}", x, y, c);
      }
    }
  }
}

TEST_F(DetailRenders, MedianKeepsWhatMostOfTheWindowHolds) {
  // A 3 x 3 bright block: a 3 x 3 window at its corner holds 4 bright texels, at an edge 6.
  const auto block = [](int x, int y) { return std::abs(x - 7) <= 1 && std::abs(y - 7) <= 1; };
  for (int kernel_size : {2, 0}) {
    const int reach = std::clamp(kernel_size, 1, 5) - 1;
    const Rendered got = render(median(linear_image(block), *context_, kernel_size));
    EXPECT_EQ(got.width, uint32_t(kSide)) << "cropped to the input";
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        int bright = 0, outside = 0, total = 0;
        for (int j = -reach; j <= reach; ++j) {
          for (int i = -reach; i <= reach; ++i) {
            const int sx = x + i, sy = y + j;
            // Outside the image the sampler reads transparent black, below both values.
            if (sx < 0 || sy < 0 || sx >= kSide || sy >= kSide) {
              ++outside;
            } else if (block(sx, sy)) {
              ++bright;
            }
            ++total;
          }
        }
        // Sorted ascending: outside zeros, then greys, then brights; the middle entry decides.
        const int middle = total / 2;
        const float want = middle < outside ? 0.0f : (middle < total - bright ? kGrey : kBright);
        const Color expected{want, want, want, 1.0f};
        testing::expect_near_color(got.at(x, y), expected,
                                   fmt::format("median {} at ({}, {})", kernel_size, x, y));
      }
    }
  }
}

TEST_F(DetailRenders, MedianOfEveryWindowSizeMatchesASortedWindow) {
  constexpr int kWidth = 13, kHeight = 11;
  const std::vector<Color> texels = random_texels(kWidth, kHeight);
  const ImageRecipe image = root(kWidth, kHeight, texels, PixelEncoding::Linear);
  // Sizes below 1 and above 5 clamp to the 1 x 1 and 9 x 9 windows; the 9 x 9 window fits
  // inside the image around a few texels and reaches past its border everywhere else.
  for (int kernel_size : {0, 1, 2, 3, 4, 5, 6}) {
    const int reach = std::clamp(kernel_size, 1, 5) - 1;
    const Rendered got = render(median(image, *context_, kernel_size));
    ASSERT_EQ(got.width, uint32_t(kWidth));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Color want = median_of_taps(reach, [&](int dx, int dy) {
          return texel_at(texels, kWidth, kHeight, x + dx, y + dy);
        });
        testing::expect_near_color(got.at(x, y), want,
                                   fmt::format("median {} at ({}, {})", kernel_size, x, y));
      }
    }
  }
}

// Under a transform that halves working-space steps, a tap at an odd offset lands between
// texels, and every window is off the texel centres: each tap is the bilinear mix there.
TEST_F(DetailRenders, MedianTapsBetweenTexelsReadTheBilinearMix) {
  constexpr int kWidth = 9, kHeight = 7;
  const std::vector<Color> texels = random_texels(kWidth, kHeight);
  const TiledTexture input = testing::raster(*context_, kWidth, kHeight, texels);
  for (int side : {3, 5}) {
    const std::vector<Color> got =
        median_pass(input, side, Transform2::scale(2.0f, 2.0f), kWidth, kHeight);
    ASSERT_EQ(got.size(), size_t(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Color want = median_of_taps(side / 2, [&](int dx, int dy) {
          return bilinear(texels, kWidth, kHeight, float(x) + 0.5f * float(dx),
                          float(y) + 0.5f * float(dy));
        });
        testing::expect_near_color(got[size_t(y * kWidth + x)], want,
                                   fmt::format("median {} at ({}, {})", side, x, y));
      }
    }
  }
}

// The image's halves stored the other way round in the texture, as two tiles: windows inside
// the first tile read it directly, the others find each texel in the tile holding it.
TEST_F(DetailRenders, MedianWindowsReadEachTexelFromItsTile) {
  constexpr int kWidth = 12, kHeight = 7, kHalf = 6;
  const std::vector<Color> texels = random_texels(kWidth, kHeight);
  std::vector<Color> stored;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      stored.push_back(texels[size_t(y * kWidth + (x + kHalf) % kWidth)]);
  auto input = TiledTexture::create(
      *context_, testing::texture_of(*context_, kWidth, kHeight, stored),
      {Tile{0, 0, kHalf, kHeight, 0, kHalf, 0}, Tile{kHalf, 0, kHalf, kHeight, 0, 0, 0}},
      Transform2::identity());
  ASSERT_TRUE(input) << input.error().message();
  const std::vector<Color> got = median_pass(*input, 5, Transform2::identity(), kWidth, kHeight);
  ASSERT_EQ(got.size(), size_t(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Color want = median_of_taps(
          2, [&](int dx, int dy) { return texel_at(texels, kWidth, kHeight, x + dx, y + dy); });
      testing::expect_near_color(got[size_t(y * kWidth + x)], want,
                                 fmt::format("median at ({}, {})", x, y));
    }
  }
}

TEST_F(DetailRenders, RefinedForegroundUnderFullAndEmptyMattes) {
  const ImageRecipe image = linear_image(centre);
  const auto matte_of = [&](float alpha) {
    std::vector<Color> texels(size_t(kSide) * kSide, Color{0, 0, 0, alpha});
    return root(kSide, kSide, texels, PixelEncoding::Linear);
  };
  const Rendered full = render(refine_foreground(image, *context_, matte_of(1.0f)));
  const Rendered empty = render(refine_foreground(image, *context_, matte_of(0.0f)));
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const float v = centre(x, y) ? kBright : kGrey;
      testing::expect_near_color(full.at(x, y), {v, v, v, 1.0f},
                                 fmt::format("full matte at ({}, {})", x, y));
      testing::expect_near_color(empty.at(x, y), {0, 0, 0, 0},
                                 fmt::format("empty matte at ({}, {})", x, y));
    }
  }
}

TEST_F(DetailRenders, InfiniteBoundsAreNotCropped) {
  const float inf = std::numeric_limits<float>::infinity();
  auto everywhere =
      freeform_shader("return vec4<f32>(0.5, 0.5, 0.5, 1.0);", "",
                      Bounds2f{{-inf, -inf}, {inf, inf}}, ColorRepresentation::oklaba(), {});
  ASSERT_TRUE(everywhere) << everywhere.error().message();
  const ProfiledColor black(ColorRepresentation::oklaba(), {0, 0, 0, 1});
  const ProfiledColor white(ColorRepresentation::oklaba(), {1, 0, 0, 1});
  for (const auto& built :
       {median(*everywhere, *context_, 2), halftone(*everywhere, *context_, 4, black, white),
        emboss(*everywhere, *context_, 0.5f, 2.0f, 1.0f)}) {
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->kind(), ImageRecipeKind::SpacialEffectShader);
  }
  // The kaleidoscope's centre is NaN there, so every corner distance is skipped: radius 0.
  auto wedges = kaleidoscope(*everywhere, *context_, 6.0f, 0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(wedges) << wedges.error().message();
  EXPECT_EQ(wedges->kind(), ImageRecipeKind::PointEffectShader);
  // Finite bounds are cropped.
  auto cropped_median = median(linear_image(centre), *context_, 2);
  ASSERT_TRUE(cropped_median);
  EXPECT_EQ(cropped_median->kind(), ImageRecipeKind::Crop);
}

}  // namespace
}  // namespace zanbrel::builders
