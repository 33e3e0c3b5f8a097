// Builder conventions: roots, conversion into RGB (own primaries kept, other models to sRGB),
// the one-step colour builders and the checked custom step; then the colour adjustments'
// steps, evaluated on single colours so their component order and constants show.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "curve/src/analytic_curves.hpp"
#include "image_recipe/src/builders/color_adjust_builders.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::builders {
namespace {

using Components = std::array<float, 4>;

// Records a failed creation with its text and returns the created representation.
ColorRepresentation representation(ColorProfile profile, PixelEncoding encoding) {
  auto made = ColorRepresentation::create(std::move(profile), encoding);
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

// Builds a one-colour root. The default components are opaque, so premultiplying them would change
// nothing.
ImageRecipe color_recipe(ColorRepresentation rep,
                         Components components = {0.5f, 0.25f, 0.125f, 1.0f}) {
  return ImageRecipe::make<ProfiledColorRoot>(ProfiledColor(std::move(rep), components));
}

// Profiles are compared by the digest of what they feed into a Hasher, so two profiles count as
// equal when they hash alike.
uint64_t profile_digest(const ColorProfile& profile) {
  Hasher h;
  profile.hash(h);
  return h.digest64();
}

// Linear light in the sRGB primaries: an RGB space that cannot hold encoded values.
ColorProfile linear_rgb_space() {
  // The chromaticities are the sRGB primaries with the D65 white point. The final 1.0 is the
  // gamma-1 that the conversion cases rely on.
  return RGBColorSpace{{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}, 1.0f};
}

class Builders : public testing::GpuContextSuite {};

// The cases split into passthroughs, where the input is already RGB in the requested encoding, and
// real conversions. An RGB input keeps its own profile when only the encoding changes. A gamma-1
// space asked for encoded values goes to the sRGB ICC profile, as OkLab, XYZ and LMS do.
TEST_F(Builders, ConvertToRgbKeepsRgbPrimariesAndSendsOtherModelsToSrgb) {
  const ColorProfile srgb_icc = ICCProfile::s_rgb();
  struct Case {
    const char* what;
    ColorRepresentation input;
    PixelEncoding encoding;
    bool passthrough;
    ColorProfile profile;
  };
  const Case cases[] = {
      {"already there", representation(srgb_icc, PixelEncoding::Linear), PixelEncoding::Linear,
       true, srgb_icc},
      {"RGB, other encoding", ColorRepresentation::srgb(), PixelEncoding::Linear, false,
       ColorProfile::PNGSRGB{}},
      {"gamma-1 space asked for linear", representation(linear_rgb_space(), PixelEncoding::Linear),
       PixelEncoding::Linear, true, linear_rgb_space()},
      {"gamma-1 space asked for encoded", representation(linear_rgb_space(), PixelEncoding::Linear),
       PixelEncoding::Encoded, false, srgb_icc},
      {"OkLab", ColorRepresentation::oklaba(), PixelEncoding::Encoded, false, srgb_icc},
      {"XYZ", ColorRepresentation::xyza(), PixelEncoding::Linear, false, srgb_icc},
      {"LMS", ColorRepresentation::lmsa(), PixelEncoding::PremultipliedAlpha, false, srgb_icc},
  };
  for (const Case& c : cases) {
    const ImageRecipe input = color_recipe(c.input);
    auto converted = convert_to_rgb(input, *context_, c.encoding);
    ASSERT_TRUE(converted) << c.what << ": " << converted.error().message();
    EXPECT_EQ(converted->kind() == ImageRecipeKind::Passthrough, c.passthrough) << c.what;
    // Even a passthrough is a separate node wrapping the input, so the hash differs in every case.
    EXPECT_NE(converted->hash(), input.hash()) << c.what << ": a new node either way";
    auto rep = converted->color_representation();
    ASSERT_TRUE(rep) << c.what;
    // Passthrough or not, the reported profile and encoding must be the ones the case names.
    EXPECT_EQ(profile_digest(rep->profile()), profile_digest(c.profile)) << c.what;
    EXPECT_EQ(rep->encoding(), c.encoding) << c.what;
  }
}

TEST_F(Builders, OneStepColourBuildersAppendExactlyTheirStep) {
  // A negative component and alpha 0.5 make each step's arithmetic visible. The sign can be seen
  // to survive or flip, and alpha scaling acts differently from the colour channels.
  const ImageRecipe input = color_recipe(ColorRepresentation::xyza(), {0.5f, -0.25f, 0.125f, 0.5f});
  struct Case {
    const char* what;
    ImageRecipe built;
    ColorTransformerPass::Kind kind;
    Components evaluated;
  };
  // Worked values: invert gives 1 - (-0.25) = 1.25. Premultiply gives -0.25 * 0.5 = -0.125.
  // Unpremultiply gives -0.25 / 0.5 = -0.5. The signed cube root keeps the sign, and cbrt(0.125) =
  // 0.5. Cubing gives (-0.25)^3 = -0.015625. Alpha stays 0.5 in every row.
  const Case cases[] = {
      {"identity matrix still appends",
       linear_transform(input, SquareMatrix4::identity()),
       ColorTransformerPass::Kind::LinearTransform,
       {0.5f, -0.25f, 0.125f, 0.5f}},
      {"invert",
       color_invert(input),
       ColorTransformerPass::Kind::ColorInvert,
       {0.5f, 1.25f, 0.875f, 0.5f}},
      {"premultiply",
       premultiply_alpha(input),
       ColorTransformerPass::Kind::PremultiplyAlpha,
       {0.25f, -0.125f, 0.0625f, 0.5f}},
      {"unpremultiply",
       unpremultiply_alpha(input),
       ColorTransformerPass::Kind::UnpremultiplyAlpha,
       {1.0f, -0.5f, 0.25f, 0.5f}},
      {"cube root",
       cube_root_signed(input),
       ColorTransformerPass::Kind::CubeRootSigned,
       {std::cbrt(0.5f), -std::cbrt(0.25f), 0.5f, 0.5f}},
      {"cubed",
       cubed(input),
       ColorTransformerPass::Kind::Cubed,
       {0.125f, -0.015625f, 0.001953125f, 0.5f}},
  };
  for (const Case& c : cases) {
    const auto* op = c.built.op_as<ColorTransformerShaderOp>();
    ASSERT_NE(op, nullptr) << c.what;
    // There is exactly one pass, and its input is the root itself. So the builder neither merges
    // with nor converts what it is given, even for the identity matrix.
    ASSERT_EQ(op->passes().size(), 1u) << c.what;
    EXPECT_EQ(op->passes()[0].kind(), c.kind) << c.what;
    EXPECT_EQ(op->input().hash(), input.hash()) << c.what;
    // cpu_evaluate runs the step on the root's single colour, so no render is needed.
    auto color = c.built.cpu_evaluate();
    ASSERT_TRUE(color) << c.what << ": " << color.error().message();
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(color->components()[i], c.evaluated[i], 1e-6f) << c.what << " " << i;
  }
}

TEST_F(Builders, CustomStepsAreRefusedOnlyForForbiddenCalls) {
  const ImageRecipe input = color_recipe(ColorRepresentation::oklaba());
  // The body uses textureDimensions and the helper text uses textureLoad. The reported name is
  // textureLoad( because that name is searched first across both texts.
  auto refused = color_transformer_shader(input, "return textureDimensions (t);",
                                          "fn f() { textureLoad(t, p, 0); }", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Custom shader uses forbidden function: textureLoad(");

  // Empty texts pass here and fail only when the shader is validated.
  auto empty = color_transformer_shader(input, "", "", {});
  ASSERT_TRUE(empty) << empty.error().message();
  // The empty step still builds its own shader node.
  EXPECT_EQ(empty->kind(), ImageRecipeKind::ColorTransformerShader);

  // The program's own lookup steps read their table and skip the check.
  const ImageRecipe lookup = color_transformer_shader_unchecked(
      input, "return textureLoad(clut, vec2<i32>(0), 0);", "", {});
  // The unchecked builder returns a recipe rather than a Result, and it keeps the textureLoad
  // call.
  EXPECT_EQ(lookup.kind(), ImageRecipeKind::ColorTransformerShader);
}

TEST_F(Builders, RootsAndMarkers) {
  testing::PngSpec spec;
  // Every byte of the default-sized RGBA picture is 7. Only a decodable PNG is needed.
  spec.rows.assign(size_t(spec.width) * spec.height * 4, 7);
  auto image = Image::new_from_bytes(*context_, testing::make_png(spec));
  ASSERT_TRUE(image) << image.error().message();
  auto root = root_from_image(std::move(*image));
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(root->kind(), ImageRecipeKind::ImageRoot);

  // Marking relabels the representation as XYZ without adding any conversion step.
  const ImageRecipe marked = mark_color_representation(*root, ColorRepresentation::xyza());
  EXPECT_EQ(marked.kind(), ImageRecipeKind::MarkColorRepresentation);
  EXPECT_EQ(profile_digest(marked.color_representation()->profile()),
            profile_digest(ColorProfile::XYZ{}));
  // A passthrough reports its input's representation, which for this PNG root is the PNGSRGB
  // profile.
  const ImageRecipe same = passthrough(*root);
  EXPECT_EQ(same.kind(), ImageRecipeKind::Passthrough);
  EXPECT_EQ(profile_digest(same.color_representation()->profile()),
            profile_digest(ColorProfile::PNGSRGB{}));
}

// The adjustments' steps on one colour already in the working representation, so the
// conversion adds nothing and the step's own maths shows.
TEST_F(Builders, AdjustmentStepsComputeWhatTheyPromise) {
  // The input is already OkLab, so the conversion to the working representation adds nothing and
  // each expected value is the step alone. Alpha 0.8 must come through untouched.
  const Components lab = {0.6f, 0.1f, -0.05f, 0.8f};
  const ImageRecipe oklab = color_recipe(ColorRepresentation::oklaba(), lab);
  // Exposure is checked on linear sRGB. Here +1 doubles each channel and -1 halves it, consistent
  // with a factor of 2 raised to the exposure.
  const ImageRecipe linear = color_recipe(
      representation(ICCProfile::s_rgb(), PixelEncoding::Linear), {0.2f, 0.4f, 0.8f, 0.5f});
  // Gamma 2 squares its input, so L 0.6 becomes 0.36 in the lightness case.
  const Gamma square(2.0f);
  struct Case {
    const char* what;
    Result<ImageRecipe> built;
    Components expected;
  };
  // Worked values: chroma offset gives 0.1 + 0.03 = 0.13 and -0.05 - 0.02 = -0.07. Brightness
  // gives 0.6 + 0.2 = 0.8. Saturation gives 0.1 * 0.5 = 0.05. Exposure +1 gives 0.8 * 2 = 1.6,
  // which is not clamped to 1.
  Case cases[] = {
      {"chroma offset moves a and b",
       chroma_offset(oklab, *context_, Vector2f(0.03f, -0.02f)),
       {0.6f, 0.13f, -0.07f, 0.8f}},
      {"brightness offsets L",
       brightness_adjust(oklab, *context_, 0.2f),
       {0.8f, 0.1f, -0.05f, 0.8f}},
      {"saturation scales a and b",
       saturation_adjust(oklab, *context_, 0.5f),
       {0.6f, 0.05f, -0.025f, 0.8f}},
      {"grayscale clears a and b", grayscale(oklab, *context_), {0.6f, 0.0f, 0.0f, 0.8f}},
      {"lightness curve on L only",
       lightness_curve(oklab, *context_, CurveType(square)),
       {0.36f, 0.1f, -0.05f, 0.8f}},
      {"exposure +1 doubles linear rgb",
       exposure_adjust(linear, *context_, 1.0f),
       {0.4f, 0.8f, 1.6f, 0.5f}},
      {"exposure -1 halves", exposure_adjust(linear, *context_, -1.0f), {0.1f, 0.2f, 0.4f, 0.5f}},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(c.built) << c.what << ": " << c.built.error().message();
    auto color = c.built->cpu_evaluate();
    ASSERT_TRUE(color) << c.what << ": " << color.error().message();
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(color->components()[i], c.expected[i], 1e-5f) << c.what << " " << i;
  }
}

TEST_F(Builders, NeutralParametersStillAppendStepsExceptIdentityCurves) {
  const ImageRecipe input = color_recipe(ColorRepresentation::srgb());
  // Saturation 0 and grayscale build the same step, so their hashes match.
  auto saturation = saturation_adjust(input, *context_, 0.0f);
  auto grey = grayscale(input, *context_);
  ASSERT_TRUE(saturation && grey);
  EXPECT_EQ(saturation->hash(), grey->hash());

  // An exposure of zero still appends a shader step, even though it changes nothing.
  auto exposure = exposure_adjust(input, *context_, 0.0f);
  ASSERT_TRUE(exposure);
  EXPECT_EQ(exposure->kind(), ImageRecipeKind::ColorTransformerShader);

  // Identity curves build no step: over the input itself, or over the OkLab conversion.
  const ImageRecipe curves =
      rgb_curve(input, CurveType::identity(), CurveType::identity(), CurveType::identity(),
                CurveType(PivotedSigmoid(0.5f, 1e-7f)));
  // All four curves count as identity, the pivoted sigmoid included, so the result is a
  // passthrough directly over the input.
  ASSERT_EQ(curves.kind(), ImageRecipeKind::Passthrough);
  EXPECT_EQ(curves.op_as<PassthroughOp>()->input().hash(), input.hash());
  // The lightness curve still converts to OkLab first. Its passthrough sits over that conversion
  // and so reports OkLab.
  auto l_curve = lightness_curve(input, *context_, CurveType::identity());
  ASSERT_TRUE(l_curve);
  ASSERT_EQ(l_curve->kind(), ImageRecipeKind::Passthrough);
  EXPECT_EQ(profile_digest(l_curve->color_representation()->profile()),
            profile_digest(ColorProfile::OkLab{}));

  // The public rgb_curve builds a forward curve step. rgb_curve_internal with false builds the
  // same curve marked as not forward, as the two checks below show.
  const ImageRecipe forward = rgb_curve(input, CurveType(Gamma(2.0f)), CurveType::identity(),
                                        CurveType::identity(), CurveType::identity());
  const ImageRecipe inverse =
      rgb_curve_internal(input, CurveType(Gamma(2.0f)), CurveType::identity(),
                         CurveType::identity(), CurveType::identity(), false);
  ASSERT_TRUE(forward.op_as<ColorTransformerShaderOp>() &&
              inverse.op_as<ColorTransformerShaderOp>());
  EXPECT_TRUE(forward.op_as<ColorTransformerShaderOp>()
                  ->passes()[0]
                  .get_if<ColorTransformerPass::RGBCurve>()
                  ->forward);
  EXPECT_FALSE(inverse.op_as<ColorTransformerShaderOp>()
                   ->passes()[0]
                   .get_if<ColorTransformerPass::RGBCurve>()
                   ->forward);
}

// Adapting the D50 white must land on the target's chromaticity scaled to Y = 1, that is (X / Y,
// 1, Z / Y). D65 at three times the luminance must give the same answer as D65, and alpha must
// pass through exactly.
TEST_F(Builders, TargetWhiteAdaptsD50WhiteToTheTarget) {
  struct Case {
    const char* what;
    XYZ target;
  };
  const Case cases[] = {
      {"D65", {0.95047f, 1.0f, 1.08883f}},
      {"D65 at another luminance", {0.95047f * 3, 3.0f, 1.08883f * 3}},
      {"illuminant A", {1.09850f, 1.0f, 0.35585f}},
  };
  // The D50 white in XYZ with Y = 1, and half alpha.
  const Components d50 = {0.96422f, 1.0f, 0.82521f, 0.5f};
  for (const Case& c : cases) {
    auto adapted =
        target_white(color_recipe(ColorRepresentation::xyza(), d50), *context_, c.target);
    ASSERT_TRUE(adapted) << c.what << ": " << adapted.error().message();
    auto color = adapted->cpu_evaluate();
    ASSERT_TRUE(color) << c.what;
    const float y = c.target.y;
    EXPECT_NEAR(color->components()[0], c.target.x / y, 2e-3f) << c.what;
    EXPECT_NEAR(color->components()[1], 1.0f, 2e-3f) << c.what;
    EXPECT_NEAR(color->components()[2], c.target.z / y, 2e-3f) << c.what;
    EXPECT_EQ(color->components()[3], 0.5f) << c.what;
  }
  // To D50 itself: the identity, within float precision.
  auto same = white_adaptation_matrix({0.34567f / 0.35850f, 1.0f, 0.295831f / 0.35850f});
  ASSERT_TRUE(same);
  for (size_t r = 0; r < 4; ++r)
    for (size_t col = 0; col < 4; ++col)
      EXPECT_NEAR((*same)(r, col), r == col ? 1.0f : 0.0f, 1e-5f) << r << col;
}

// The lightness threshold ends in a mark that reports linear sRGB ICC. The fixed-text steps below
// keep the PNGSRGB profile of their input instead.
TEST_F(Builders, ThresholdsAndArithmeticReportTheirRepresentations) {
  const ImageRecipe input = color_recipe(ColorRepresentation::srgb());
  auto lightness = lightness_threshold(input, *context_, 0.5f);
  ASSERT_TRUE(lightness) << lightness.error().message();
  ASSERT_EQ(lightness->kind(), ImageRecipeKind::MarkColorRepresentation);
  EXPECT_EQ(profile_digest(lightness->color_representation()->profile()),
            profile_digest(ICCProfile::s_rgb()));
  EXPECT_EQ(lightness->color_representation()->encoding(), PixelEncoding::Linear);

  Result<ImageRecipe> same_representation[] = {color_threshold(input, 0.5f), squared(input),
                                               square_root(input), absolute_value(input),
                                               convert_pcs_lab_to_xyz(input)};
  for (const Result<ImageRecipe>& built : same_representation) {
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->kind(), ImageRecipeKind::ColorTransformerShader);
    EXPECT_EQ(profile_digest(built->color_representation()->profile()),
              profile_digest(ColorProfile::PNGSRGB{}));
  }
  // Fixed texts hash alike on every call.
  EXPECT_EQ(squared(input)->hash(), squared(input)->hash());
  // Equal hashes across calls alone would not show that the step text feeds the hash; the mismatch
  // between squared and square_root does.
  EXPECT_NE(squared(input)->hash(), square_root(input)->hash());
}

}  // namespace
}  // namespace zanbrel::builders
