// Filters built from other builders, on the software driver: sharpening and the colour median
// of small opaque images against values computed here, the foreground refinement under full and
// empty mattes, and the effects that crop to their input's bounds leaving infinite bounds alone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/builders/detail_builders.hpp"
#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/src/builders/refine_foreground.hpp"
#include "image_recipe/src/builders/shader_effect_builders.hpp"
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

class DetailRenders : public testing::RecipeRenderSuite {
 protected:
  template <class F>
  ImageRecipe linear_image(F bright) const {
    return root(kSide, kSide, opaque_texels(bright), PixelEncoding::Linear);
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
