// Convolution and morphology nodes without a device: the region they grow, what their hashes
// hold, the kernels their constructor refuses, the kernel's upload bytes, and the Gaussian's
// taps for a sigma.
#include "image_recipe/src/image_recipe/neighbourhood_ops.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/shaders/convolution_pass.hpp"
#include "image_recipe/src/shaders/morphological_pass.hpp"
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/hasher.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

ImageRecipe source(Bounds2f bounds = box(0, 0, 100, 50)) {
  return fake(FakeOp(std::make_shared<Probe>(), 1, bounds));
}

// Convolution of source(bounds) with an all-ones kernel of exactly w * h weights, the count the
// constructor checks; a refused kernel shows up as a test failure carrying the constructor's
// message.
ConvolutionOp conv(int32_t w, int32_t h, bool include_alpha = true,
                   Bounds2f bounds = box(0, 0, 100, 50)) {
  auto made = ConvolutionOp::create(source(bounds), std::vector<float>(size_t(w) * size_t(h), 1.0f),
                                    w, h, include_alpha);
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

// Corners are compared exactly, one by one, each failure tagged with `what` so the case that broke
// is named.
void expect_box(const Bounds2f& actual, const Bounds2f& expected, const char* what) {
  EXPECT_EQ(actual.min.x, expected.min.x) << what;
  EXPECT_EQ(actual.min.y, expected.min.y) << what;
  EXPECT_EQ(actual.max.x, expected.max.x) << what;
  EXPECT_EQ(actual.max.y, expected.max.y) << what;
}

TEST(NeighbourhoodOps, ConvolutionGrowsByItsRadiusAndEvenSidesDropTheirLastTap) {
  struct Case {
    int32_t w, h;
    Bounds2f grown;
  };
  // Each axis grows by (side - 1) / 2 on both ends: 3 and 4 both give 1, 2 and 1 give 0, and 7 x 2
  // widens by 3 while keeping its height.
  const Case cases[] = {
      {3, 3, box(-1, -1, 101, 51)}, {1, 5, box(0, -2, 100, 52)}, {4, 4, box(-1, -1, 101, 51)},
      {2, 2, box(0, 0, 100, 50)},   {1, 1, box(0, 0, 100, 50)},  {7, 2, box(-3, 0, 103, 50)},
  };
  for (const Case& c : cases) {
    const ConvolutionOp op = conv(c.w, c.h);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    // The op's own bounds and expand_bounds of the input's box must agree, because the source's
    // bounds are that same box.
    expect_box(op.working_space_bounds(), c.grown, what.c_str());
    expect_box(op.expand_bounds(box(0, 0, 100, 50)), c.grown, what.c_str());
  }
  // An unordered region comes back ordered.
  expect_box(conv(3, 3).expand_bounds(box(10, 10, 10.5f, 10.5f)), box(9, 9, 11.5f, 11.5f), "small");
}

TEST(NeighbourhoodOps, MorphologyGrowsEverySideByItsDimension) {
  // Unlike convolution, the dimension is the reach itself: a dimension of 2 turns 10 .. 20 into 8
  // .. 22 on both axes.
  const MorphologicalOp op(source(box(10, 10, 20, 20)), 2, true);
  expect_box(op.working_space_bounds(), box(8, 8, 22, 22), "working space");
  expect_box(op.expand_bounds(box(10, 10, 20, 20)), box(8, 8, 22, 22), "expanded");
}

TEST(NeighbourhoodOps, ConstructorRefusesBadSidesAndShortKernels) {
  struct Case {
    size_t weights;
    int32_t w, h;
    const char* message;
  };
  const Case cases[] = {
      {9, 0, 3, "convolution kernel width and height must be at least 1, got width 0 and height 3"},
      {9, 3, -1,
       "convolution kernel width and height must be at least 1, got width 3 and height -1"},
      {8, 3, 3, "convolution kernel of width 3 and height 3 needs 9 weights, got 8"},
      {0, 1, 1, "convolution kernel of width 1 and height 1 needs 1 weights, got 0"},
      // The product is taken in 64 bits: it does not wrap to something small.
      {4, 65536, 65536,
       "convolution kernel of width 65536 and height 65536 needs 4294967296 weights, got 4"},
  };
  // Every bad case must fail as InvalidInput, with the message carrying the variant's "Invalid
  // input: " prefix.
  for (const Case& c : cases) {
    auto made =
        ConvolutionOp::create(source(), std::vector<float>(c.weights, 0.5f), c.w, c.h, true);
    ASSERT_FALSE(made) << c.message;
    EXPECT_TRUE(made.error().is<errors::InvalidInput>());
    EXPECT_EQ(made.error().message(), std::string("Invalid input: ") + c.message);
  }
  // Extra weights are kept; the pass reads only width x height of them.
  EXPECT_TRUE(ConvolutionOp::create(source(), std::vector<float>(10, 0.5f), 3, 3, true));
}

TEST(NeighbourhoodOps, HashesHoldKernelSidesAndFlags) {
  const ImageRecipe input = source();
  auto convolution_of = [&](std::vector<float> kernel, int32_t w, int32_t h, bool alpha) {
    auto op = ConvolutionOp::create(input, std::move(kernel), w, h, alpha);
    EXPECT_TRUE(op);
    return ImageRecipe::create(std::make_unique<ConvolutionOp>(std::move(*op)));
  };
  const std::vector<float> kernel = {0.25f, 0.5f, 0.25f};
  // The expected hash is written field by field in the order the op feeds it: a leading 4, the
  // input's hash, each weight's bit pattern, the width, the height, and the alpha flag as one
  // byte.
  Hasher expected;
  expected.write_u64(4);
  expected.write_u64(input.hash());
  for (float w : kernel) expected.write_u32(std::bit_cast<uint32_t>(w));
  expected.write_u32(3);
  expected.write_u32(1);
  expected.write_u8(1);
  EXPECT_EQ(convolution_of(kernel, 3, 1, true).hash(), expected.digest64());
  EXPECT_NE(convolution_of(kernel, 3, 1, true).hash(), convolution_of(kernel, 3, 1, false).hash());
  // The same three weights as 1 x 3 rather than 3 x 1 must hash differently, so the sides are part
  // of the hash and not only the weights.
  EXPECT_NE(convolution_of(kernel, 3, 1, true).hash(), convolution_of(kernel, 1, 3, true).hash());

  Hasher morph;
  // The morphology hash has the same shape with a leading 3: the input's hash, the dimension, then
  // the flag as one byte.
  morph.write_u64(3);
  morph.write_u64(input.hash());
  morph.write_u32(2);
  morph.write_u8(0);
  EXPECT_EQ(ImageRecipe::make<MorphologicalOp>(input, 2, false).hash(), morph.digest64());
  EXPECT_NE(ImageRecipe::make<MorphologicalOp>(input, 2, false).hash(),
            ImageRecipe::make<MorphologicalOp>(input, 2, true).hash());
}

TEST(NeighbourhoodOps, ConvolutionMissesOutsideItsGrownBoundsMorphologyNever) {
  const ConvolutionOp convolution = conv(5, 5, true, box(0, 0, 10, 10));
  const MorphologicalOp morphology(source(box(0, 0, 10, 10)), 3, false);
  std::vector<ImageRecipeHitTest> hits;
  // A 5 x 5 kernel reaches 2 texels, so the grown bounds run from -2 to 12 and x = -3 lies outside
  // them, while x = -1 below lies inside.
  EXPECT_TRUE(convolution.hit_test({-3.0f, 5.0f}, Transform2::identity(), hits));
  // Inside the grown bounds the query reaches the input, which counts everything as outside.
  EXPECT_TRUE(convolution.hit_test({-1.0f, 5.0f}, Transform2::identity(), hits));
  // At x = -30 the point is far beyond a growth of 3, yet the call still returns true.
  EXPECT_TRUE(morphology.hit_test({-30.0f, 5.0f}, Transform2::identity(), hits));
}

// memcpy reads the 4 bytes at any offset without an aligned float load; bit_cast then reinterprets
// them as the weight.
float weight_at(const std::vector<std::byte>& bytes, size_t offset) {
  uint32_t bits = 0;
  std::memcpy(&bits, bytes.data() + offset, 4);
  return std::bit_cast<float>(bits);
}

TEST(NeighbourhoodOps, KernelStagingRowsArePaddedTexelsOfOneWeight) {
  // Each weight takes a 16-byte texel, and a row is rounded up to 256 bytes: 16 weights fill 256
  // exactly, 17 need 272 and so round up to 512.
  EXPECT_EQ(convolution_kernel_bytes_per_row(1), 256u);
  EXPECT_EQ(convolution_kernel_bytes_per_row(16), 256u);
  EXPECT_EQ(convolution_kernel_bytes_per_row(17), 512u);
  // A 17 x 2 kernel: weights 0 .. 16 on the first row, 17 .. 33 on the second; a 35th is unread.
  std::vector<float> kernel(35);
  for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = float(i) + 0.5f;
  // Two rows of 512 bytes give 1024, and weight 34 is never copied because only 17 * 2 weights are
  // read.
  const std::vector<std::byte> bytes = convolution_kernel_staging_bytes(kernel, 17, 2);
  ASSERT_EQ(bytes.size(), 1024u);
  for (size_t y = 0; y < 2; ++y) {
    for (size_t x = 0; x < 17; ++x) {
      const size_t at = y * 512 + x * 16;
      EXPECT_EQ(weight_at(bytes, at), kernel[y * 17 + x]);
      for (size_t lane = 1; lane < 4; ++lane) EXPECT_EQ(weight_at(bytes, at + 4 * lane), 0.0f);
    }
    // Past the 17 texels, bytes 272 to 511 of each row must be zero padding.
    for (size_t pad = y * 512 + 17 * 16; pad < (y + 1) * 512; ++pad)
      EXPECT_EQ(bytes[pad], std::byte{0});
  }
}

TEST(NeighbourhoodOps, GaussianRadiusFromSigma) {
  struct Case {
    float sigma;
    int32_t radius;
  };
  // The radii match ceil(3 * sigma): 1.0 gives 3, 1.01 gives 3.03 and so 4, 5 gives 15, 0.1 gives
  // 1; sigmas too large for int32 saturate at its maximum.
  const Case cases[] = {{0.1f, 1},
                        {0.5f, 2},
                        {1.0f, 3},
                        {1.01f, 4},
                        {5.0f, 15},
                        {1e9f, std::numeric_limits<int32_t>::max()},
                        {std::numeric_limits<float>::max(), std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) EXPECT_EQ(builders::gaussian_radius(c.sigma), c.radius) << c.sigma;
  // Saturated radii still give a window side that does not wrap.
  EXPECT_EQ(window_side(std::numeric_limits<int32_t>::max()), 4294967295ull);
}

TEST(NeighbourhoodOps, GaussianWeightsAreNormalisedAndSymmetric) {
  // With sigma 0.1 the outer taps are exp(-50) of the centre before normalising, so the centre
  // holds almost all the weight.
  const std::vector<float> tiny = builders::gaussian_weights(0.1f, 1);
  ASSERT_EQ(tiny.size(), 3u);
  EXPECT_NEAR(tiny[1], 1.0f, 1e-6f);
  EXPECT_NEAR(tiny[0], 0.0f, 1e-6f);
  const std::vector<float> one = builders::gaussian_weights(1.0f, 3);
  ASSERT_EQ(one.size(), 7u);
  float sum = 0.0f;
  for (size_t i = 0; i < one.size(); ++i) {
    const float d = float(i) - 3.0f;
    EXPECT_FLOAT_EQ(one[i], one[6 - i]);
    // For sigma 1 each tap relative to the centre must follow exp(-d * d / 2), with d running from
    // -3 to 3.
    EXPECT_NEAR(one[i] / one[3], std::exp(-d * d / 2.0f), 1e-6f);
    sum += one[i];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
}

TEST(NeighbourhoodOps, WindowsWiderThanTheDeviceAllowsAreRefused) {
  // A side equal to the device's 8192 limit passes; one more is refused, and the label goes into
  // the message word for word.
  EXPECT_TRUE(check_window_side("box", 8192, 8192));
  auto refused = check_window_side("box_blur dimension 4096", 8193, 8192);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Invalid input: box_blur dimension 4096 needs a window of 8193 pixels, more than the "
            "device's largest texture side of 8192");
}

TEST(NeighbourhoodOps, MorphologyIntermediateReachesDimensionRowsBeyondTheOutput) {
  // Dimension 3 widens only the rows: 6 .. 30 becomes 3 .. 33, while the columns stay 4 .. 20.
  expect_box(morphological_intermediate_bounds(box(4, 6, 20, 30), 3, Transform2::identity()),
             box(4, 3, 20, 33), "identity");
  // A screen twice as fine as the working space needs twice the rows.
  const Transform2 halve = Transform2::scale(0.5f, 0.5f);
  // Under the 0.5 scale the 3 working-space rows become 6 output rows, so 6 .. 30 grows to 0 ..
  // 36.
  expect_box(morphological_intermediate_bounds(box(4, 6, 20, 30), 3, halve), box(4, 0, 20, 36),
             "scaled");
}

}  // namespace
}  // namespace zanbrel
