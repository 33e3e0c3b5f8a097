// Builders whose steps are caller-style WGSL (no CPU form), rendered on a small picture and
// compared with their maths computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::builders {
namespace {

using testing::Pixel;

// Grey, orange, a muted teal, and a half-transparent blue.
const std::vector<Pixel> kSource = {{0.5f, 0.5f, 0.5f, 1},
                                    {0.8f, 0.3f, 0.2f, 1},
                                    {0.3f, 0.5f, 0.45f, 1},
                                    {0.2f, 0.45f, 0.75f, 0.5f}};

// Renders through the suite's shared context.
class BuilderRenders : public testing::GpuContextSuite {
 protected:
  // Turns the four kSource pixels into a PNG root. Each test rebuilds it by calling source().
  static ImageRecipe source() {
    auto image = Image::new_from_bytes(*context_, testing::rgba_png(kSource, 16));
    EXPECT_TRUE(image) << image.error().message();
    auto root = root_from_image(std::move(*image));
    EXPECT_TRUE(root) << root.error().message();
    return std::move(*root);
  }

  // Renders the recipe to PNG bytes and decodes them back into pixels. Any failure is recorded and
  // yields an empty vector.
  static std::vector<Pixel> rendered(const Result<ImageRecipe>& recipe) {
    EXPECT_TRUE(recipe) << recipe.error().message();
    if (!recipe) return {};
    // block_on waits for the asynchronous render to finish.
    auto bytes = block_on(render_recipe_to_png_bytes(*recipe, *context_));
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? testing::png_pixels(*bytes) : std::vector<Pixel>{};
  }

  // The expected pixels are kSource mapped through f, so each case only has to state its formula.
  static void expect_pixels(const std::vector<Pixel>& actual,
                            const std::function<Pixel(const Pixel&)>& f, float tolerance,
                            const std::string& what) {
    testing::expect_pixels_near(actual, testing::mapped(kSource, f), tolerance, what);
  }
};

// Chroma C scaled by mix(strength, 1, 1 - sqrt(C)), hue and L kept.
Pixel vibrance(const Pixel& p, float strength) {
  // Worked example: chroma 0.25 gives keep 0.5, so strength 1.8 scales a and b by 1.8 * 0.5 + 0.5
  // = 1.4. A grey has chroma 0, so keep is 1 and the boost is 1. Strength 1 gives a boost of 1 for
  // every colour.
  Pixel lab = testing::source_to_oklab(p);
  const float chroma = std::hypot(lab[1], lab[2]);
  const float keep = 1 - std::sqrt(chroma);
  const float boost = strength * (1 - keep) + keep;
  lab[1] *= boost;
  lab[2] *= boost;
  return testing::oklab_to_output(lab);
}

TEST_F(BuilderRenders, VibranceBoostsDullColoursAndLeavesGreys) {
  const ImageRecipe image = source();
  // Strength above 1 raises chroma and strength below 1 lowers it. Greys are unchanged at every
  // strength.
  for (float strength : {1.0f, 1.8f, 0.3f}) {
    const std::vector<Pixel> pixels = rendered(vibrance_adjustment(image, *context_, strength));
    expect_pixels(
        pixels, [&](const Pixel& p) { return vibrance(p, strength); }, 0.006f,
        "vibrance " + std::to_string(strength));
  }
}

TEST_F(BuilderRenders, FixedArithmeticSteps) {
  const ImageRecipe image = source();
  SquareMatrix4 negate = SquareMatrix4::identity();
  // Only the three colour channels are negated, and alpha keeps its 1 on the diagonal. So the
  // absolute value should give back the source exactly.
  for (size_t i = 0; i < 3; ++i) negate(i, i) = -1.0f;
  struct Case {
    const char* what;
    Result<ImageRecipe> built;
    std::function<Pixel(const Pixel&)> expected;
  };
  Case cases[] = {
      {"squared", squared(image),
       [](const Pixel& p) {
         return Pixel{p[0] * p[0], p[1] * p[1], p[2] * p[2], p[3]};
       }},
      {"square root", square_root(image),
       [](const Pixel& p) {
         return Pixel{std::sqrt(p[0]), std::sqrt(p[1]), std::sqrt(p[2]), p[3]};
       }},
      {"absolute value of negated values", absolute_value(linear_transform(image, negate)),
       [](const Pixel& p) { return p; }},
  };
  for (const Case& c : cases) expect_pixels(rendered(c.built), c.expected, 0.002f, c.what);
}

// Connection-space Lab (L / 100, (a + 128) / 255, (b + 128) / 255) to D50 XYZ.
Pixel pcs_lab_to_xyz(const Pixel& p) {
  // The usual CIE Lab constants. The branch at L > kappa * epsilon, which is 8, separates the
  // cubic part from the linear segment near black.
  const float kappa = 24389.0f / 27.0f, epsilon = 216.0f / 24389.0f;
  // A stored value of 128/255 decodes to a = 0 and b = 0.
  const float l = p[0] * 100, a = p[1] * 255 - 128, b = p[2] * 255 - 128;
  const float fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const auto inverse_f = [&](float v) {
    return v * v * v > epsilon ? v * v * v : (116 * v - 16) / kappa;
  };
  const float yr = l > kappa * epsilon ? fy * fy * fy : l / kappa;
  // The D50 white point scales X and Z, while Y is used as it is.
  return {inverse_f(fx) * 0.96421199f, yr, inverse_f(fz) * 0.82518828f, p[3]};
}

TEST_F(BuilderRenders, ConnectionSpaceLabBecomesXyz) {
  expect_pixels(rendered(convert_pcs_lab_to_xyz(source())), pcs_lab_to_xyz, 0.002f,
                "PCS Lab to XYZ");
}

}  // namespace
}  // namespace zanbrel::builders
