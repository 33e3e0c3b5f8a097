// The builders whose colour steps carry data (palette reduction, duotone, the lookup tables and
// film grain) rendered on the software driver over a few texels, against values worked out here;
// and the palettes the palette reduction refuses.
#include "image_recipe/src/builders/palette_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "image_recipe/src/builders/distortion_builders.hpp"
#include "image_recipe/src/builders/lookup_table_builders.hpp"
#include "image_recipe/tests/recipe_render_support.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::builders {
namespace {

using testing::Color;

class DataBuilders : public testing::RecipeRenderSuite {
 protected:
  // A row of texels already in OkLab, so no conversion stands between them and the step.
  ImageRecipe oklab_row(const std::vector<Color>& texels) const {
    return texture_root(testing::texture_of(context(), uint32_t(texels.size()), 1, texels),
                        ColorRepresentation::oklaba());
  }
  ImageRecipe linear_row(const std::vector<Color>& texels) const {
    return root(uint32_t(texels.size()), 1, texels, PixelEncoding::Linear);
  }
  void expect_row(const Result<ImageRecipe>& recipe, const std::vector<Color>& want,
                  const std::string& what) const {
    const Rendered got = render(recipe);
    for (size_t x = 0; x < want.size(); ++x)
      testing::expect_near_color(got.at(int(x), 0), want[x], what + " texel " + std::to_string(x));
  }
};

bool in_oklab(const Result<ImageRecipe>& recipe) {
  if (!recipe) return false;
  auto rep = recipe->color_representation();
  return rep && std::holds_alternative<ColorProfile::OkLab>(rep->profile().variant()) &&
         rep->encoding() == PixelEncoding::Encoded;
}

Color of(const ProfiledColor& c) {
  const auto& v = c.components();
  return {v[0], v[1], v[2], v[3]};
}

TEST_F(DataBuilders, PaletteReductionTakesTheNearestColourAndKeepsTheAlpha) {
  // The middle texel lies exactly halfway between the first two colours: the first listed wins.
  const std::vector<ProfiledColor> palette = {ProfiledColor::new_oklaba({0.75f, 0, 0, 0.5f}),
                                              ProfiledColor::new_oklaba({0.25f, 0, 0, 1}),
                                              ProfiledColor::new_oklaba({0.5f, 0.3f, -0.1f, 1})};
  const ImageRecipe input =
      oklab_row({{0.3f, 0.02f, 0, 1}, {0.5f, 0, 0, 0.4f}, {0.55f, 0.15f, -0.05f, 0}});
  auto reduced = palette_reduction(input, context(), palette);
  // Each palette colour is opaque inside the step; the pixel keeps its own alpha.
  expect_row(reduced, {{0.25f, 0, 0, 1}, {0.75f, 0, 0, 0.4f}, {0.5f, 0.3f, -0.1f, 0}}, "reduced");
  EXPECT_TRUE(in_oklab(reduced));

  // A colour in another representation is converted first: linear white is L = 1.
  auto white = ProfiledColor::new_rgba({1, 1, 1, 1}, ColorRepresentation::srgb());
  ASSERT_TRUE(white);
  const std::vector<ProfiledColor> one = {*white};
  expect_row(palette_reduction(oklab_row({{0.1f, 0, 0, 1}}), context(), one), {{1, 0, 0, 1}},
             "converted colour");
}

TEST_F(DataBuilders, PaletteReductionRefusesPalettesItCannotHold) {
  const ImageRecipe input = oklab_row({{0.5f, 0, 0, 1}});
  const auto palette_of = [](size_t count) {
    return std::vector<ProfiledColor>(count, ProfiledColor::new_oklaba({0.5f, 0, 0, 1}));
  };
  const auto refused = [&](size_t count) {
    auto out = palette_reduction(input, context(), palette_of(count));
    return out ? std::string() : out.error().message();
  };
  EXPECT_EQ(refused(0), "Invalid input: palette must hold at least one colour");
  EXPECT_EQ(refused(64), "");
  // More colours than the shader's array holds build; the render refuses them as it binds them.
  EXPECT_EQ(refused(65), "");
  auto over = palette_reduction(input, context(), palette_of(65));
  ASSERT_TRUE(over);
  auto rendered = block_on(ImageRecipe::render_to_texture_raw(*over, context()));
  ASSERT_FALSE(rendered);
  EXPECT_TRUE(rendered.error().is<errors::InternalUnexpected>());
  EXPECT_EQ(rendered.error().message(),
            "Internal error: Vector4fArray input has 65 values, but the maximum supported is 64");
  // The largest palette the shader holds still renders, its last colour included.
  std::vector<ProfiledColor> full(63, ProfiledColor::new_oklaba({0.9f, 0, 0, 1}));
  full.push_back(ProfiledColor::new_oklaba({0.1f, 0.05f, 0, 1}));
  expect_row(palette_reduction(oklab_row({{0.12f, 0.05f, 0, 1}}), context(), full),
             {{0.1f, 0.05f, 0, 1}}, "64th colour");
}

TEST_F(DataBuilders, DuotoneSplitsAtTheThresholdAndReplacesTheAlpha) {
  const ProfiledColor dark = ProfiledColor::new_oklaba({0.1f, 0.2f, 0.3f, 0.5f});
  const ProfiledColor light = ProfiledColor::new_oklaba({0.9f, -0.1f, 0, 1});
  const ImageRecipe input =
      oklab_row({{0.2f, 0, 0, 1}, {0.5f, 0.1f, 0.1f, 1}, {0.8f, 0, 0, 0.3f}, {0, 0, 0, 0}});
  // L equal to the threshold takes the second colour; transparent black is below it.
  expect_row(duotone(input, context(), dark, light, 0.5f),
             {of(dark), of(light), of(light), of(dark)}, "duotone");
}

TEST_F(DataBuilders, FilmGrainMovesLightnessAndChromaTogether) {
  std::vector<Color> texels;
  for (int x = 0; x < 16; ++x) texels.push_back({0.05f * float(x % 8 + 2), 0.1f, -0.1f, 0.5f});
  texels[3] = {1, 0.1f, -0.1f, 1};  // L = 1 is never grained
  const ImageRecipe input = oklab_row(texels);
  const auto grain = [&](float strength) {
    return film_grain(input, context(), strength, 300, 1, 150, 0.5f, 75, 0.25f);
  };
  expect_row(grain(0), texels, "no strength");

  // Strength 1 keeps every L here inside 0..1, so no clamp hides the amount.
  const Rendered once = render(grain(1));
  const Rendered twice = render(grain(1));
  bool changed = false;
  for (int x = 0; x < 16; ++x) {
    const Color got = once.at(x, 0);
    const Color& was = texels[size_t(x)];
    EXPECT_EQ(got, twice.at(x, 0)) << "texel " << x << " differs between renders";
    // amount = (weighted noise - 0.5) x (1 - L) x strength x 0.1, the noise of each octave in
    // 0..1 and the weights summing to 1.75.
    const float amount = got[0] - was[0];
    const float scale = (1 - was[0]) * 0.1f;
    EXPECT_GE(amount, -0.5f * scale - 2e-3f) << "texel " << x;
    EXPECT_LE(amount, 1.25f * scale + 2e-3f) << "texel " << x;
    EXPECT_NEAR(got[1] - was[1], amount * 0.02f, 2e-4f) << "texel " << x;
    EXPECT_NEAR(got[2] - was[2], amount * 0.02f, 2e-4f) << "texel " << x;
    EXPECT_EQ(got[3], was[3]) << "texel " << x;
    changed = changed || std::fabs(amount) > 4e-3f;
  }
  testing::expect_near_color(once.at(3, 0), texels[3], "L = 1");
  EXPECT_TRUE(changed);
}

TEST_F(DataBuilders, LookupTablesInterpolateAndClampToTheirDomain) {
  // Size 2 over 0..1: the corners hold (r, 1 - g, b / 2 + r / 4), a multilinear function, so
  // interpolation gives it back exactly inside the domain and at the clamped edge outside.
  auto table = std::make_shared<Clut>();
  table->id = UniqueId::create();
  table->grid_size = 2;
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b)
        table->samples.push_back({float(r), 1.0f - float(g), float(b) / 2 + float(r) / 4});
  const auto f = [](float r, float g, float b, float a) -> Color {
    return {r, 1 - g, b / 2 + r / 4, a};
  };
  expect_row(
      clut(linear_row({{0.25f, 0.5f, 0.75f, 0.6f}, {2.0f, -1.0f, 0.5f, 1}}), context(), *table),
      {f(0.25f, 0.5f, 0.75f, 0.6f), f(1, 0, 0.5f, 1)}, "three inputs");

  // With an input representation the pixels are converted first: linear grey 0.2 reads as its
  // OkLab lightness, and the identity table gives that back.
  auto identity = std::make_shared<Clut>(*table);
  identity->input_representation = ColorRepresentation::oklaba();
  identity->samples.clear();
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b) identity->samples.push_back({float(r), float(g), float(b)});
  auto converted = clut(linear_row({{0.2f, 0.2f, 0.2f, 1}}), context(), *identity);
  expect_row(converted, {{std::cbrt(0.2f), 0, 0, 1}}, "converted first");
  EXPECT_TRUE(in_oklab(converted));

  // Four inputs read as CMYK, the output opaque: corners hold (c, m, k).
  Clut4ChannelTo3Channel cmyk;
  cmyk.id = UniqueId::create();
  cmyk.grid_size = 2;
  for (int c = 0; c < 2; ++c)
    for (int m = 0; m < 2; ++m)
      for (int y = 0; y < 2; ++y)
        for (int k = 0; k < 2; ++k) cmyk.samples.push_back({float(c), float(m), float(k)});
  cmyk.sample_count = cmyk.samples.size();
  expect_row(clut_4_channel_to_3_channel(linear_row({{0.25f, 0.5f, 0.9f, 0.75f}}), context(), cmyk),
             {{0.25f, 0.5f, 0.75f, 1}}, "four inputs");
}

TEST_F(DataBuilders, ALookupStepCountsItsTableTexture) {
  // 17³ entries of four floats: a table the result cache has to count, which a view of it cannot
  // tell.
  Clut table;
  table.id = UniqueId::create();
  table.grid_size = 17;
  table.samples.assign(17 * 17 * 17, {0.5f, 0.5f, 0.5f});
  const ImageRecipe row = linear_row({{0.2f, 0.4f, 0.6f, 1}});
  Result<ImageRecipe> stepped = clut(row, context(), table);
  ASSERT_TRUE(stepped) << stepped.error().message();
  EXPECT_GE(stepped->held_bytes(), row.held_bytes() + table.samples.size() * 16);
}

}  // namespace
}  // namespace zanbrel::builders
