// RGB curve components and buffer layouts: modes, offsets, the parameter limit and path segments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_recipe/src/shaders/rgb_curve_buffer.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

// Reads the first 16 bytes of one channel's uniform block as four words. In the tests below these
// are mode, offset into params, parameter count and a zero word, with channels 0 to 3 in red,
// green, blue, alpha order.
std::array<uint32_t, 4> block_of(const RgbCurveLayout& layout, size_t channel) {
  std::array<uint32_t, 4> words;
  std::memcpy(words.data(), layout.uniforms[channel].data(), 16);
  return words;
}

// Parameter i is the float at byte 4i of params.
float param_at(const RgbCurveLayout& layout, size_t i) {
  float value;
  std::memcpy(&value, layout.params.data() + 4 * i, 4);
  return value;
}

// Checks that every byte from parameter first_param to the end is zero.
bool zero_from(const RgbCurveLayout& layout, size_t first_param) {
  for (size_t i = 4 * first_param; i < layout.params.size(); ++i) {
    if (layout.params[i] != std::byte{0}) return false;
  }
  return true;
}

// Spreads n samples from 0 to 65535 with integer division, so n must be at least 2. With n = 256,
// sample i is i * 257.
MonotoneSampledCurve ramp(size_t n) {
  std::vector<uint16_t> samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = static_cast<uint16_t>(i * 65535 / (n - 1));
  return MonotoneSampledCurve(std::move(samples));
}

TEST(RgbCurveLayoutTest, IdentityCurvesGiveEmptyIdentityBlocks) {
  // A default CurveType gives mode 7 with no parameters in every channel. params stays at 16384
  // bytes, which is 4096 floats, all zero.
  auto layout = make_rgb_curve_layout(CurveType(), CurveType(), CurveType(), CurveType(), false);
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  for (size_t channel = 0; channel < 4; ++channel) {
    EXPECT_EQ(block_of(*layout, channel), (std::array<uint32_t, 4>{7, 0, 0, 0}));
  }
  EXPECT_EQ(layout->params.size(), 16384u);
  EXPECT_TRUE(zero_from(*layout, 0));
}

TEST(RgbCurveLayoutTest, ChannelsFollowEachOtherInTheParameterBlock) {
  MonotoneSampledCurve red = ramp(256);
  auto layout = make_rgb_curve_layout(red, Gamma(2.2f), Gamma(1.8f), Gamma(0.5f), false);
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  // Red is sampled (mode 0) and takes parameters 0 to 255. Each gamma (mode 1) then takes one
  // float, at 256, 257 and 258 in turn.
  EXPECT_EQ(block_of(*layout, 0), (std::array<uint32_t, 4>{0, 0, 256, 0}));
  EXPECT_EQ(block_of(*layout, 1), (std::array<uint32_t, 4>{1, 256, 1, 0}));
  EXPECT_EQ(block_of(*layout, 2), (std::array<uint32_t, 4>{1, 257, 1, 0}));
  EXPECT_EQ(block_of(*layout, 3), (std::array<uint32_t, 4>{1, 258, 1, 0}));
  std::vector<float> samples = red.to_floats();
  // The samples land exactly as to_floats gives them, with no further rounding.
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(param_at(*layout, i), samples[i]) << i;
  EXPECT_EQ(param_at(*layout, 256), 2.2f);
  EXPECT_EQ(param_at(*layout, 257), 1.8f);
  EXPECT_EQ(param_at(*layout, 258), 0.5f);
  EXPECT_TRUE(zero_from(*layout, 259));
}

TEST(RgbCurveLayoutTest, ParametricType4TakesSevenExactParameters) {
  // g = 2.4, a = 1/1.055, ... as s15Fixed16; each parameter is the stored value / 65536.
  std::array<int32_t, 7> raw = {157286, 62119, 3417, 5072, 2651, -65536, 1};
  auto layout = make_rgb_curve_layout(ParametricCurve(4, raw), SCurve(0.4f, 1.5f, 0.2f, 0.3f),
                                      PivotedSigmoid(0.5f, -2.0f), CurveType(), false);
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  // Parametric type 4 is mode 5 with seven parameters. The S-curve (mode 6) takes four from offset
  // 7, and the sigmoid (mode 8) takes two from 11. The identity alpha still gets the next free
  // offset, 13, with count 0.
  EXPECT_EQ(block_of(*layout, 0), (std::array<uint32_t, 4>{5, 0, 7, 0}));
  EXPECT_EQ(block_of(*layout, 1), (std::array<uint32_t, 4>{6, 7, 4, 0}));
  EXPECT_EQ(block_of(*layout, 2), (std::array<uint32_t, 4>{8, 11, 2, 0}));
  EXPECT_EQ(block_of(*layout, 3), (std::array<uint32_t, 4>{7, 13, 0, 0}));
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(param_at(*layout, i), static_cast<float>(raw[i] / 65536.0)) << i;
  const float rest[] = {0.4f, 1.5f, 0.2f, 0.3f, 0.5f, -2.0f};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(param_at(*layout, 7 + i), rest[i]);
}

TEST(RgbCurveLayoutTest, ParametricModesFollowTheFunctionType) {
  for (uint32_t type = 0; type <= 4; ++type) {
    auto comp = make_curve_comp(ParametricCurve(type, {65536, 65536, 0, 0, 0, 0, 0}), false);
    ASSERT_TRUE(comp.has_value());
    // Function types 0 to 4 map to modes 1 to 5. Type 0 shares mode 1 with Gamma in the earlier
    // test.
    EXPECT_EQ(static_cast<uint32_t>(comp->mode), type + 1);
    EXPECT_EQ(comp->params.size(), ParametricCurve::parameter_count(type));
  }
  // A hand-built function type beyond 4 would otherwise land on the S-curve's mode.
  auto bad = make_curve_comp(ParametricCurve(5, {}), false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is<errors::ICCUnexpectedParametricCurveType>());
}

TEST(RgbCurveLayoutTest, OnlySampledCurvesAreInvertedOnTheCpu) {
  auto gamma = make_curve_comp(Gamma(2.2f), true);
  ASSERT_TRUE(gamma.has_value());
  // With inverse set, a gamma's parameter is stored as given, not inverted.
  EXPECT_EQ(gamma->params, std::vector<float>{2.2f});

  // A convex curve, so that its inverse differs from it.
  std::vector<uint16_t> samples(16);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint16_t>(i * i * 65535 / 225);
  MonotoneSampledCurve curve(samples);
  auto forward = make_curve_comp(curve, false);
  auto inverse = make_curve_comp(curve, true);
  ASSERT_TRUE(forward.has_value() && inverse.has_value());
  EXPECT_EQ(forward->params, curve.to_floats());
  EXPECT_EQ(inverse->params, curve.inverse().to_floats());
  EXPECT_NE(inverse->params, forward->params);

  auto empty = make_curve_comp(MonotoneSampledCurve(), false);
  ASSERT_TRUE(empty.has_value());
  // An empty sampled curve still yields one parameter, 1.0.
  EXPECT_EQ(empty->params, std::vector<float>{1.0f});
}

TEST(RgbCurveLayoutTest, ParameterLimitIs4096) {
  auto at_limit = make_rgb_curve_layout(ramp(1024), ramp(1024), ramp(1024), ramp(1024), false);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
  // Four 1024-sample ramps fill all 4096 floats exactly, so alpha starts at 3072.
  EXPECT_EQ(block_of(*at_limit, 3), (std::array<uint32_t, 4>{0, 3072, 1024, 0}));

  // The 1025 samples on alpha make 4097 floats, one over the limit.
  auto over = make_rgb_curve_layout(ramp(1024), ramp(1024), ramp(1024), ramp(1025), false);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().is<errors::UserInputError>());
  EXPECT_EQ(
      over.error().message(),
      "User input error: RGB curve parameters exceed supported uniform capacity (4096 floats)");
}

TEST(RgbCurveLayoutTest, PathSegmentsFailWithTheCurveErrorOnAnyChannel) {
  const CurveType segments[] = {
      Line({0, 0}, {1, 1}),
      QuadraticBezier({0, 0}, {1, 1}, {0.5f, 0.2f}),
      CardinalCubicSpline(std::nullopt, {0, 0}, 0.5f, {1, 1}, 0.5f, std::nullopt),
  };
  // Each segment is placed on each channel in turn, with identity on the other three. The forward
  // layout fails as not monotonic and the inverse layout as not invertible.
  for (const CurveType& segment : segments) {
    for (size_t channel = 0; channel < 4; ++channel) {
      // A default-constructed array leaves the other channels as identity curves.
      std::array<CurveType, 4> curves;
      curves[channel] = segment;
      for (bool inverse : {false, true}) {
        auto layout = make_rgb_curve_layout(curves[0], curves[1], curves[2], curves[3], inverse);
        ASSERT_FALSE(layout.has_value());
        if (inverse) {
          EXPECT_TRUE(layout.error().is<errors::CurveNotInvertible>()) << layout.error().message();
        } else {
          EXPECT_TRUE(layout.error().is<errors::CurveNotMonotonic>()) << layout.error().message();
        }
      }
    }
  }
}

using RgbCurveBuffersTest = gpu::testing::GpuTest;

TEST_F(RgbCurveBuffersTest, FiveUniformBuffersOfTheLayoutSizes) {
  auto buffers =
      make_rgb_curve_buffers(device(), Gamma(2.0f), CurveType(), ramp(3), Gamma(0.5f), false);
  ASSERT_TRUE(buffers.has_value()) << buffers.error().message();
  // The five buffers are a 16384-byte params buffer and four 16-byte uniform blocks, each usable
  // as a uniform and as a copy destination.
  EXPECT_EQ(buffers->params.size(), 16384u);
  const gpu::Buffer* blocks[] = {&buffers->red_uniforms, &buffers->green_uniforms,
                                 &buffers->blue_uniforms, &buffers->alpha_uniforms};
  for (const gpu::Buffer* block : blocks) {
    EXPECT_EQ(block->size(), 16u);
    EXPECT_EQ(block->usage(), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst);
  }
}

TEST_F(RgbCurveBuffersTest, NoBuffersForAnUnrenderableCurve) {
  // The identity channels are fine, but a line on green cannot be inverted, so no buffers are
  // made.
  auto buffers = make_rgb_curve_buffers(device(), CurveType(), Line({0, 0}, {1, 1}), CurveType(),
                                        CurveType(), true);
  ASSERT_FALSE(buffers.has_value());
  EXPECT_TRUE(buffers.error().is<errors::CurveNotInvertible>());
}

}  // namespace
}  // namespace zanbrel
