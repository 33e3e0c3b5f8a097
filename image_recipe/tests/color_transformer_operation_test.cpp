// The colour-transformer operation in a recipe tree: hashing, fusion of stacked operations to a
// fixed point, CPU evaluation of one colour, and colour conversions appended to recipes.
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve/src/analytic_curves.hpp"
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation_fusion.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/render_context.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;
using Kinds = std::vector<Pass::Kind>;

// A one-colour leaf: what single-colour conversions run on.
class ColourLeaf final : public ImageRecipeOpOf<ColourLeaf, ImageRecipeKind::ProfiledColorRoot> {
 public:
  explicit ColourLeaf(ProfiledColor colour) : colour_(std::move(colour)) {}
  // Only the colour feeds the hash, so two leaves with equal colours hash alike, which the
  // image-input hashing test relies on.
  void hash_internal_items(Hasher& h) const override { colour_.hash(h); }
  Result<std::optional<TiledTexture>> perform_render_passes(RenderContext&,
                                                            std::span<const TiledTexture>,
                                                            const Bounds2f&,
                                                            const Transform2&) const override {
    // Rendering always fails here; these tests only hash, fuse and evaluate on the CPU.
    return internal_error("not rendered in these tests");
  }
  TextureNeed texture_need(const StepTextures&) const override { return TextureNeed::nothing(); }
  Result<ColorRepresentation> color_representation() const override {
    return colour_.color_representation();
  }
  Bounds2f working_space_bounds() const override { return {{0, 0}, {1, 1}}; }
  // Fusing yields a copy of the leaf itself, so the leaf is left as it is and the fused chain can
  // sit directly on it.
  Result<ImageRecipe> fuse(const RenderContext&) const override {
    return ImageRecipe::make<ColourLeaf>(*this);
  }
  bool output_space() const override { return false; }
  // The starting colour for CPU evaluation of every chain stacked above.
  Result<ProfiledColor> cpu_evaluate() const override { return colour_; }

 private:
  ProfiledColor colour_;
};

// Defaults to sRGB; the four components are taken as they stand in that representation.
ImageRecipe leaf(std::array<float, 4> c, ColorRepresentation rep = ColorRepresentation::srgb()) {
  return ImageRecipe::make<ColourLeaf>(ProfiledColor(std::move(rep), c));
}

// Scales red, green and blue by s and leaves alpha, so scale(0.5f) halves the three colour
// channels.
SquareMatrix4 scale(float s) {
  SquareMatrix4 m = SquareMatrix4::identity();
  for (size_t i = 0; i < 3; ++i) m(i, i) = s;
  return m;
}

// The recipe's op must be a colour-transformer op: the result of op_as is dereferenced without a
// check.
Kinds kinds(const ImageRecipe& recipe) {
  Kinds out;
  for (const Pass& p : recipe.op_as<ColorTransformerShaderOp>()->passes()) out.push_back(p.kind());
  return out;
}

class ColorTransformerOpGpu : public testing::GpuContextSuite {
 protected:
  static RenderContext render() {
    auto made = RenderContext::create(*context_, false);
    EXPECT_TRUE(made) << made.error().message();
    return std::move(*made);
  }
  // Fuses with a fresh render context; the tests below expect three stacked operations to end as
  // one chain, so run_fuse's result is taken as final.
  static ImageRecipe fused_to_fixed_point(const ImageRecipe& recipe) {
    RenderContext rc = render();
    auto fused = recipe.run_fuse(rc);
    EXPECT_TRUE(fused) << fused.error().message();
    return std::move(*fused);
  }
};

TEST_F(ColorTransformerOpGpu, StackedOperationsFuseIntoOneChainInApplicationOrder) {
  ASSERT_NE(context_, nullptr);
  // The budget depends on the device; a curve and two matrices cost 5 + 1 + 1 = 7, which stays
  // strictly below only a budget of at least 8.
  const size_t budget = color_transformer_fusion_budget(*context_, false);
  ASSERT_GE(budget, 8u) << "the device should leave room for a curve and two matrices";
  // Built innermost first: the curve on the leaf, then the halving, then inversion on top.
  ImageRecipe stacked =
      ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::rgb_curve(
          leaf({0.2f, 0.4f, 0.6f, 1}), CurveType(Gamma(2.0f)), CurveType(Gamma(2.0f)),
          CurveType(Gamma(2.0f)), CurveType(), true));
  stacked = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::linear_transform(stacked, scale(0.5f)));
  stacked =
      ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::color_invert(stacked));
  // Reference colour through the unfused three-level stack.
  const auto before = stacked.cpu_evaluate();
  ASSERT_TRUE(before) << before.error().message();

  const ImageRecipe fused = fused_to_fixed_point(stacked);
  ASSERT_EQ(fused.kind(), ImageRecipeKind::ColorTransformerShader);
  // The single merged chain keeps application order, innermost step first.
  EXPECT_EQ(kinds(fused),
            (Kinds{Pass::Kind::RGBCurve, Pass::Kind::LinearTransform, Pass::Kind::ColorInvert}));
  // The emptied inner operations are gone: the chain sits right on the leaf.
  EXPECT_EQ(fused.op_as<ColorTransformerShaderOp>()->input().kind(),
            ImageRecipeKind::ProfiledColorRoot);
  const auto after = fused.cpu_evaluate();
  ASSERT_TRUE(after);
  // All four channels, alpha included, must agree with the unfused result to 1e-6.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(after->components()[i], before->components()[i], 1e-6f) << i;
}

// An operation with an empty chain is a different recipe by hash, yet fusion removes it and leaves
// exactly what fusing the bare leaf gives.
TEST_F(ColorTransformerOpGpu, AnOperationWithoutStepsFusesToItsInput) {
  ASSERT_NE(context_, nullptr);
  const ImageRecipe input = leaf({0.1f, 0.2f, 0.3f, 1});
  const ImageRecipe empty = ImageRecipe::make<ColorTransformerShaderOp>(input, std::vector<Pass>{});
  // The step count is hashed even when it is 0.
  EXPECT_NE(empty.hash(), input.hash());
  EXPECT_EQ(fused_to_fixed_point(empty).hash(), fused_to_fixed_point(input).hash());
}

// Equal matrices hash alike; a different scale changes the hash, and so does a different step kind
// with the same number 2.
TEST(ColorTransformerOp, HashFollowsTheSteps) {
  const ImageRecipe input = leaf({0.1f, 0.2f, 0.3f, 1});
  auto op = [&](float s) {
    return ImageRecipe::make<ColorTransformerShaderOp>(
        ColorTransformerShaderOp::linear_transform(input, scale(s)));
  };
  EXPECT_EQ(op(2).hash(), op(2).hash());
  EXPECT_NE(op(2).hash(), op(3).hash());
  EXPECT_NE(op(2).hash(), ImageRecipe::make<ColorTransformerShaderOp>(
                              ColorTransformerShaderOp::color_add(input, {2, 2, 2, 0}))
                              .hash());
}

// The custom step reads a second image through the input named other; its hash must follow that
// image's content rather than which recipe object was passed.
TEST(ColorTransformerOp, ImageInputsHashByTheContentOfTheirRecipes) {
  const ImageRecipe input = leaf({0.1f, 0.2f, 0.3f, 1});
  auto with_image = [&](const ImageRecipe& image) {
    std::vector<CustomTransformerShaderInput> inputs;
    inputs.push_back(CustomTransformerShaderInput::create(
                         "other", CustomTransformerShaderInputType::image(image))
                         .value());
    return ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::custom(
        input, "return sampleOther(input.xy);", "", std::move(inputs)));
  };
  // a and a_again are separate leaves with equal colours; b differs only in blue.
  const ImageRecipe a = leaf({0.5f, 0.5f, 0.5f, 1});
  const ImageRecipe a_again = leaf({0.5f, 0.5f, 0.5f, 1});
  const ImageRecipe b = leaf({0.5f, 0.5f, 0.6f, 1});
  EXPECT_EQ(with_image(a).hash(), with_image(a_again).hash());
  EXPECT_NE(with_image(a).hash(), with_image(b).hash());
  // The image input type holds both the recipe and its hash, and both must agree with a.
  const CustomTransformerShaderInputType image_input = CustomTransformerShaderInputType::image(a);
  const auto* held = image_input.get_if<CustomTransformerShaderInputType::Image>();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->recipe_hash, a.hash());
  EXPECT_EQ(held->recipe->hash(), a.hash());
}

// Worked numbers: red 0.25 + 0.25 = 0.5, cubed 0.125; green 0.5 cubed 0.125; blue 1 cubed 1; alpha
// stays 0.5 through both steps.
TEST(ColorTransformerOp, CpuEvaluationRunsEveryStepAndRefusesCustomSteps) {
  const ImageRecipe input = leaf({0.25f, 0.5f, 1.0f, 0.5f});
  const ImageRecipe added = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::color_add(input, {0.25f, 0, 0, 0}));
  const ImageRecipe cubed =
      ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::cubed(added));
  auto colour = cubed.cpu_evaluate();
  ASSERT_TRUE(colour) << colour.error().message();
  EXPECT_FLOAT_EQ(colour->components()[0], 0.125f);
  EXPECT_FLOAT_EQ(colour->components()[1], 0.125f);
  EXPECT_FLOAT_EQ(colour->components()[2], 1.0f);
  EXPECT_FLOAT_EQ(colour->components()[3], 0.5f);
  // The result keeps the leaf's sRGB profile form.
  EXPECT_EQ(colour->color_representation().profile().index(),
            ColorRepresentation::srgb().profile().index());

  // Even a custom step that returns its input makes CPU evaluation fail with the
  // unsupported-evaluation error.
  const ImageRecipe custom = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::custom(cubed, "return input;", "", {}));
  const auto refused = custom.cpu_evaluate();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::OpDoesNotSupportCPUEvaluation>());
}

TEST_F(ColorTransformerOpGpu, ConversionsAppendNodesThatReportTheTarget) {
  ASSERT_NE(context_, nullptr);
  const ImageRecipe xyz = leaf({0.9642f, 1.0f, 0.8249f, 0.5f}, ColorRepresentation::xyza());
  // Same representation: the recipe comes back with its hash unchanged.
  auto same = color_convert_if_needed(*context_, xyz, ColorRepresentation::xyza());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->hash(), xyz.hash());

  const ImageRecipe srgb = leaf({0.5f, 0.5f, 0.5f, 1.0f});
  // sRGB to sRGB still yields a new recipe: a marker op whose input is the original leaf,
  // identified by hash.
  auto relabelled = color_convert_if_needed(*context_, srgb, ColorRepresentation::srgb());
  ASSERT_TRUE(relabelled);
  EXPECT_NE(relabelled->hash(), srgb.hash());
  ASSERT_NE(relabelled->op_as<MarkColorRepresentationOp>(), nullptr);
  EXPECT_EQ(relabelled->op_as<MarkColorRepresentationOp>()->input().hash(), srgb.hash());

  // XYZ to OkLab must report the OkLab profile and still evaluate on the CPU.
  auto oklab = color_convert_if_needed(*context_, xyz, ColorRepresentation::oklaba());
  ASSERT_TRUE(oklab) << oklab.error().message();
  EXPECT_EQ(oklab->color_representation()->profile().index(),
            ColorRepresentation::oklaba().profile().index());
  auto colour = oklab->cpu_evaluate();
  ASSERT_TRUE(colour) << colour.error().message();
  // The leaf holds D50 white in XYZ, which the test expects at OkLab lightness 1 with a and b 0
  // within 2e-3; alpha 0.5 passes through exactly.
  EXPECT_NEAR(colour->components()[0], 1.0f, 2e-3f);
  EXPECT_NEAR(colour->components()[1], 0.0f, 2e-3f);
  EXPECT_NEAR(colour->components()[2], 0.0f, 2e-3f);
  EXPECT_EQ(colour->components()[3], 0.5f);
}

}  // namespace
}  // namespace zanbrel
