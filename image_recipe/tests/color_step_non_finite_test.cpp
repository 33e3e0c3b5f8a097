// Colour adjustments given a NaN, an infinity or a huge value (a damaged parameter or curve):
// the colour may be lost, but alpha, which none of their steps computes from colour, comes out
// as for a finite value, evaluated on one colour and rendered on the GPU alike.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "curve/src/analytic_curves.hpp"
#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "image_recipe/tests/image_pixels_support.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::builders {
namespace {

using testing::Pixel;

struct Adjustment {
  const char* name;
  // The float is the parameter that the damaged cases replace with NaN, infinity or 1e30.
  std::function<Result<ImageRecipe>(const ImageRecipe&, const Context&, float)> apply;
};

const Adjustment kAdjustments[] = {
    {"brightness", brightness_adjust},
    {"saturation", saturation_adjust},
    {"exposure", exposure_adjust},
    {"gamma curve on colour",
     [](const ImageRecipe& recipe, const Context& context, float v) -> Result<ImageRecipe> {
       // The curve adjustment needs linear RGB input, so a conversion step comes first. The value
       // becomes the gamma of all three curves.
       const ImageRecipe linear = ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::Linear));
       return rgb_curve(linear, Gamma(v), Gamma(v), Gamma(v), CurveType());
     }},
};

// The huge finite value is included along with the non-finite ones.
const float kDamaged[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 1e30f};

// A finite value each adjustment takes as an ordinary one.
constexpr float kFinite = 0.25f;

// Back in encoded sRGB, so that the conversion steps after the adjustment take part too.
Result<ImageRecipe> adjusted(const Adjustment& adjustment, const ImageRecipe& recipe,
                             const Context& context, float value) {
  // ZB_TRY returns the adjustment's error at once. Otherwise the result is converted back to
  // encoded RGB.
  const ImageRecipe out = ZB_TRY(adjustment.apply(recipe, context, value));
  return convert_to_rgb(out, context, PixelEncoding::Encoded);
}

class NonFiniteColorSteps : public testing::GpuContextSuite {};

TEST_F(NonFiniteColorSteps, OneColourKeepsItsAlpha) {
  auto srgb = ColorRepresentation::create(ICCProfile::s_rgb(), PixelEncoding::Encoded);
  ASSERT_TRUE(srgb) << srgb.error().message();
  const ImageRecipe colour = ImageRecipe::make<ProfiledColorRoot>(
      ProfiledColor(*srgb, std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.5f}));
  for (const Adjustment& adjustment : kAdjustments) {
    // Returns -1 on any failure. Since -1 can never equal the 0.5 expected below, a failure also
    // fails the alpha comparison.
    auto alpha = [&](float value) -> float {
      auto recipe = adjusted(adjustment, colour, *context_, value);
      EXPECT_TRUE(recipe) << recipe.error().message();
      if (!recipe) return -1.0f;
      auto evaluated = recipe->cpu_evaluate();
      EXPECT_TRUE(evaluated) << evaluated.error().message();
      return evaluated ? evaluated->components()[3] : -1.0f;
    };
    // The finite value sets the baseline, which must be the input alpha of 0.5. Each damaged value
    // must then reproduce that baseline exactly.
    const float finite = alpha(kFinite);
    EXPECT_EQ(finite, 0.5f) << adjustment.name;
    for (float value : kDamaged) EXPECT_EQ(alpha(value), finite) << adjustment.name << " " << value;
  }
}

TEST_F(NonFiniteColorSteps, RenderedImageKeepsItsAlpha) {
  // The alphas are 0.5, 1, 0.25 and 0, so a fully transparent pixel is included.
  const std::vector<Pixel> source = {
      {0.2f, 0.45f, 0.75f, 0.5f}, {0.8f, 0.3f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 0, 0}};
  auto image = Image::new_from_bytes(*context_, testing::rgba_png(source, 16));
  ASSERT_TRUE(image) << image.error().message();
  auto root = root_from_image(std::move(*image));
  ASSERT_TRUE(root) << root.error().message();
  for (const Adjustment& adjustment : kAdjustments) {
    for (float value : kDamaged) {
      const std::string what = std::string(adjustment.name) + " " + std::to_string(value);
      auto recipe = adjusted(adjustment, *root, *context_, value);
      ASSERT_TRUE(recipe) << what << ": " << recipe.error().message();
      // The render is awaited synchronously and read back as PNG bytes.
      auto bytes = block_on(render_recipe_to_png_bytes(*recipe, *context_));
      ASSERT_TRUE(bytes) << what << ": " << bytes.error().message();
      const std::vector<Pixel> pixels = testing::png_pixels(*bytes);
      ASSERT_EQ(pixels.size(), source.size()) << what;
      for (size_t i = 0; i < source.size(); ++i)
        EXPECT_NEAR(pixels[i][3], source[i][3], 1e-3f) << what << ", pixel " << i;
    }
  }
}

}  // namespace
}  // namespace zanbrel::builders
