// The blur and morphology builders' trees and refusals: which sizes become passthroughs, how
// many taps a sigma gives, the two separable passes in premultiplied linear RGB, and the error
// texts of bad sizes, including sizes beyond the device's largest texture side.
#include "image_recipe/src/builders/blur_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel::builders {
namespace {

// Each test reaches the device through the suite's shared `context_`. The refusal texts depend on
// that device's largest texture side, so they are built from it rather than written as fixed
// numbers.
class BlurBuilders : public testing::GpuContextSuite {
 protected:
  // A single OkLab colour with alpha 1, in encoded form. Any blur must convert it before
  // filtering, and a zero-size blur can be seen to leave the encoding alone.
  static ImageRecipe input() {
    return ImageRecipe::make<ProfiledColorRoot>(
        ProfiledColor(ColorRepresentation::oklaba(), {0.5f, 0.1f, -0.1f, 1.0f}));
  }
  // Expects a failure. On an unexpected success it returns an empty string, so the caller's text
  // comparison fails too instead of reading an error that is not there.
  static std::string message(const Result<ImageRecipe>& r) {
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().message();
  }
};

// The kernel and sides of a separable blur: vertical over horizontal over the conversion.
void expect_separable(const Result<ImageRecipe>& built, size_t taps, const std::string& what) {
  // ASSERT in this void helper returns only from the helper, so the calling test goes on to its
  // next case. The error text is read only when the assertion fails.
  ASSERT_TRUE(built) << what << ": " << built.error().message();
  // The outermost node is the vertical pass and its input is the horizontal one. Both must carry
  // the same weights, laid out once as a row and once as a column.
  const auto* vertical = built->op_as<ConvolutionOp>();
  ASSERT_NE(vertical, nullptr) << what;
  const auto* horizontal = vertical->input().op_as<ConvolutionOp>();
  ASSERT_NE(horizontal, nullptr) << what;
  EXPECT_EQ(horizontal->kernel_width(), int32_t(taps)) << what;
  EXPECT_EQ(horizontal->kernel_height(), 1) << what;
  EXPECT_EQ(vertical->kernel_width(), 1) << what;
  EXPECT_EQ(vertical->kernel_height(), int32_t(taps)) << what;
  EXPECT_EQ(horizontal->kernel(), vertical->kernel()) << what;
  EXPECT_TRUE(horizontal->include_alpha() && vertical->include_alpha()) << what;
  // The result reports premultiplied alpha, which shows the conversion sits beneath both passes.
  auto rep = built->color_representation();
  ASSERT_TRUE(rep) << what;
  EXPECT_EQ(rep->encoding(), PixelEncoding::PremultipliedAlpha) << what;
}

TEST_F(BlurBuilders, GaussianTapsFollowSigma) {
  // The four cases fit 2 * ceil(3 * sigma) + 1 taps. Sigma 1.0 gives radius 3 and 7 taps, while
  // 1.01 gives ceil(3.03) = 4 and 9 taps, so the count jumps just above 1.
  const struct {
    float sigma;
    size_t taps;
  } cases[] = {{0.1f, 3}, {1.0f, 7}, {1.01f, 9}, {5.0f, 31}};
  for (const auto& c : cases) {
    const auto built = gaussian_blur(input(), *context_, c.sigma);
    expect_separable(built, c.taps, "sigma " + std::to_string(c.sigma));
  }
  // Negative zero passes the non-negative check just as zero does. It also yields a passthrough
  // node rather than a one-tap kernel.
  for (float zero : {0.0f, -0.0f}) {
    auto built = gaussian_blur(input(), *context_, zero);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->kind(), ImageRecipeKind::Passthrough);
    // No conversion: the input's OkLab stays.
    EXPECT_EQ(built->color_representation()->encoding(), PixelEncoding::Encoded);
  }
}

TEST_F(BlurBuilders, BoxBlurWeightsAndTheUnchangedZero) {
  // The box dimension is a radius, so 2 gives a window of 2 * 2 + 1 = 5 taps, each weighted
  // exactly 1/5.
  const auto built = box_blur(input(), *context_, 2);
  expect_separable(built, 5, "dimension 2");
  for (float w : built->op_as<ConvolutionOp>()->kernel()) EXPECT_EQ(w, 1.0f / 5.0f);
  // Unlike the Gaussian, a zero box returns the input recipe itself, so its hash equals the
  // input's rather than belonging to a new passthrough node.
  auto zero = box_blur(input(), *context_, 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->hash(), input().hash());
}

TEST_F(BlurBuilders, MorphologyPassthroughAndOperation) {
  // Morphology takes no context and adds no conversion. Its dimension is stored as given, not
  // widened into a window.
  auto zero = morphological_min(input(), 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->kind(), ImageRecipeKind::Passthrough);
  auto grown = morphological_max(input(), 3);
  ASSERT_TRUE(grown);
  const auto* op = grown->op_as<MorphologicalOp>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->dimension(), 3);
  EXPECT_TRUE(op->is_max());
  EXPECT_FALSE(morphological_min(input(), 3)->op_as<MorphologicalOp>()->is_max());
}

TEST_F(BlurBuilders, RefusalsAndTheirTexts) {
  const uint32_t side = context_->max_texture_dimensions();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One past the widest accepted radius. With a side of 8192 it is 4097, a window of 8195 pixels.
  // The case below uses (8192 - 1) / 2 = 4095, a window of 8191, which is still built.
  const int32_t too_wide = int32_t(side / 2 + 1);
  struct Case {
    Result<ImageRecipe> built;
    std::string message;
  };
  // NaN and infinity get the same non-negative text as -0.5. The largest int32 radius reports a
  // window of 2 * 2147483647 + 1 = 4294967295. The morphology refusal is the only one that carries
  // no value.
  const Case cases[] = {
      {gaussian_blur(input(), *context_, -0.5f),
       "Invalid input: gaussian_blur sigma must be non-negative, got -0.5"},
      {gaussian_blur(input(), *context_, nan),
       "Invalid input: gaussian_blur sigma must be non-negative, got NaN"},
      {gaussian_blur(input(), *context_, inf),
       "Invalid input: gaussian_blur sigma must be non-negative, got inf"},
      {gaussian_blur(input(), *context_, 1e9f),
       "Invalid input: gaussian_blur sigma 1000000000 needs a window of 4294967295 pixels, more "
       "than the device's largest texture side of " +
           std::to_string(side)},
      {box_blur(input(), *context_, -1),
       "Invalid input: box_blur dimension must be non-negative, got -1"},
      {box_blur(input(), *context_, std::numeric_limits<int32_t>::max()),
       "Invalid input: box_blur dimension 2147483647 needs a window of 4294967295 pixels, more "
       "than the device's largest texture side of " +
           std::to_string(side)},
      {box_blur(input(), *context_, too_wide),
       "Invalid input: box_blur dimension " + std::to_string(too_wide) + " needs a window of " +
           std::to_string(2 * uint64_t(too_wide) + 1) +
           " pixels, more than the device's largest texture side of " + std::to_string(side)},
      {convolution(input(), {1, 2, 3}, 0, 3, true),
       "Invalid input: convolution kernel width and height must be at least 1, got width 0 and "
       "height 3"},
      {convolution(input(), {1, 2, 3}, 2, 2, true),
       "Invalid input: convolution kernel of width 2 and height 2 needs 4 weights, got 3"},
      {morphological_min(input(), -3), "Image recipe morphological dimension invalid"},
  };
  // Each result goes through message(), which also flags a case that unexpectedly succeeded.
  for (const Case& c : cases) EXPECT_EQ(message(c.built), c.message);
  // The widest box the device takes is still built.
  expect_separable(box_blur(input(), *context_, int32_t((side - 1) / 2)), (side - 1) / 2 * 2 + 1,
                   "widest box");
}

}  // namespace
}  // namespace zanbrel::builders
