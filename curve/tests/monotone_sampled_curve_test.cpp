/*
 * Checks MonotoneSampledCurve, a curve stored as 16-bit samples. The tests cover parsing bodies
 * that give a count and then the samples, and refusing bodies shorter than their count. They check
 * that an empty table acts as the identity and that a single sample acts as a u8.8 gamma. They
 * also cover linear interpolation on evaluate, search on the inverse, the length of the inverse
 * table, the identity tolerance, and the exact bytes fed to the hasher.
 */
#include "curve/src/monotone_sampled_curve.hpp"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <string>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Reports a failed parse with its error message, then returns an empty curve instead of
// dereferencing the empty result, so the caller's comparison still runs and fails. gtest evaluates
// the streamed message only when the expectation fails, so error() is only reached when there is
// no value.
MonotoneSampledCurve parse_ok(const std::vector<uint8_t>& body) {
  auto curve = MonotoneSampledCurve::from_bytes(body);
  EXPECT_TRUE(curve.has_value()) << curve.error().message();
  return curve ? std::move(*curve) : MonotoneSampledCurve();
}

TEST(MonotoneSampledCurveTest, ParsesCurvBodies) {
  struct Case {
    const char* label;
    std::vector<uint8_t> body;
    std::vector<uint16_t> samples;
  };
  // A body is a 4-byte big-endian count followed by that many big-endian 16-bit samples, so 0, 1
  // and 0xFF, 0xFE read as 1 and 0xFFFE.
  Case cases[] = {
      {"empty table", {0, 0, 0, 0}, {}},
      {"gamma", {0, 0, 0, 1, 0x02, 0x33}, {0x0233}},
      {"two samples, trailing bytes ignored",
       {0, 0, 0, 2, 0, 1, 0xFF, 0xFE, 0xAA, 0xBB, 0xCC},
       {1, 0xFFFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_ok(c.body).samples, c.samples);
  }
}

TEST(MonotoneSampledCurveTest, RejectsBodiesShorterThanTheyAnnounce) {
  // The first body has no count and the second has three of its four count bytes. The third
  // announces 2 samples but carries only 3 of their 4 bytes.
  std::vector<uint8_t> bodies[] = {
      {},
      {0, 0, 1},
      {0, 0, 0, 2, 0, 1, 0xFF},
      // A count of 2^32 - 1 must be refused before anything is reserved for it.
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
  };
  for (const auto& body : bodies) {
    auto curve = MonotoneSampledCurve::from_bytes(body);
    ASSERT_FALSE(curve.has_value()) << body.size();
    EXPECT_TRUE(curve.error().is<errors::ICCProfileCorrupted>());
  }
}

// With no samples, to_floats reports a gamma of 1.0 and evaluate clamps its input to [0, 1].
TEST(MonotoneSampledCurveTest, EmptyTableIsTheIdentity) {
  MonotoneSampledCurve curve;
  EXPECT_TRUE(curve.is_identity());
  EXPECT_EQ(curve.to_floats(), std::vector<float>{1.0f});
  EXPECT_TRUE(curve.inverse().samples.empty());
  EXPECT_EQ(curve.evaluate(2.0f), 1.0f);
  EXPECT_EQ(curve.evaluate(-0.5f), 0.0f);
  // The inverse passes values through without clamping.
  EXPECT_EQ(curve.evaluate_inverse(2.0f), 2.0f);
}

TEST(MonotoneSampledCurveTest, SingleSampleIsAFixedPointGamma) {
  MonotoneSampledCurve curve({0x0233});
  // 0x0233 as u8.8 is 2 + 0x33/256 = 2.19921875. Its reciprocal is about 0.4547, which is 116.4 in
  // units of 1/256 and is stored as 0x0074.
  const float gamma = 2.19921875f;
  EXPECT_EQ(curve.to_floats(), std::vector<float>{gamma});
  EXPECT_EQ(curve.evaluate(0.5f), powf(0.5f, gamma));
  EXPECT_EQ(curve.evaluate_inverse(0.25f), powf(0.25f, 1.0f / gamma));
  EXPECT_FALSE(curve.is_identity());
  EXPECT_EQ(curve.inverse().samples, std::vector<uint16_t>{0x0074});

  EXPECT_TRUE(MonotoneSampledCurve({0x0100}).is_identity());
  // A gamma of zero has no inverse power; the inverse falls back to 1.0.
  EXPECT_EQ(MonotoneSampledCurve({0x0000}).inverse().samples, std::vector<uint16_t>{0x0100});
  // 1/0.00390625 = 256 saturates the u8.8 range.
  EXPECT_EQ(MonotoneSampledCurve({0x0001}).inverse().samples, std::vector<uint16_t>{0xFFFF});
}

TEST(MonotoneSampledCurveTest, EvaluatesTablesByLinearInterpolation) {
  MonotoneSampledCurve ramp({0, 65535});
  MonotoneSampledCurve three({0, 32768, 65535});
  MonotoneSampledCurve steps({0, 13107, 65535});  // 0.2 at the middle
  struct Case {
    const MonotoneSampledCurve* curve;
    float x;
    float y;
  };
  // With n samples the input is scaled by n - 1. For steps, 0.25 falls halfway between sample 0
  // (0.0) and sample 1 (13107/65535 = 0.2).
  Case cases[] = {
      {&ramp, 2.0f, 1.0f},
      {&ramp, -1.0f, 0.0f},
      {&ramp, 0.25f, 0.25f},
      {&three, 1.0f, 1.0f},
      {&three, 0.0f, 0.0f},
      {&three, 0.5f, 32768.0f / 65535.0f},
      {&steps, 0.25f, 0.5f * 0.2f + 0.5f * 0.0f},
      {&steps, 0.75f, 0.5f * 1.0f + 0.5f * 0.2f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.curve->evaluate(c.x), c.y) << c.x;
  }
  // NaN is neither clamped nor replaced; it comes out as NaN.
  EXPECT_TRUE(isnan(ramp.evaluate(kNaN)));
}

TEST(MonotoneSampledCurveTest, InvertsTablesBySearch) {
  MonotoneSampledCurve three({0, 32768, 65535});
  // The middle sample's value inverts to the middle of the input range, and inputs past the last
  // sample clamp to 1.0.
  EXPECT_EQ(three.evaluate_inverse(32768.0f / 65535.0f), 0.5f);
  EXPECT_EQ(three.evaluate_inverse(0.0f), 0.0f);
  EXPECT_EQ(three.evaluate_inverse(1.0f), 1.0f);
  EXPECT_EQ(three.evaluate_inverse(2.0f), 1.0f);

  MonotoneSampledCurve raised({6553, 65535});  // starts at about 0.1
  // 6553/65535 is just under 0.1, so 0.05 lies below the first sample and inverts to 0.
  EXPECT_EQ(raised.evaluate_inverse(0.05f), 0.0f);
  EXPECT_TRUE(isnan(raised.evaluate_inverse(kNaN)));

  // Round trip through a longer table.
  MonotoneSampledCurve curve({0, 1000, 5000, 20000, 40000, 65535});
  for (float x : {0.1f, 0.35f, 0.5f, 0.9f}) {
    EXPECT_NEAR(curve.evaluate_inverse(curve.evaluate(x)), x, 1e-5f) << x;
  }
}

TEST(MonotoneSampledCurveTest, InverseTableHasAtLeast256Samples) {
  std::vector<uint16_t> expected(256);
  // 257 · i spreads 256 samples evenly over 0 to 65535, reaching 65535 at i = 255. The 1000-sample
  // table below keeps its own length.
  for (size_t i = 0; i < 256; ++i) expected[i] = static_cast<uint16_t>(257 * i);
  EXPECT_EQ(MonotoneSampledCurve({0, 65535}).inverse().samples, expected);

  std::vector<uint16_t> long_ramp(1000);
  for (size_t i = 0; i < long_ramp.size(); ++i) long_ramp[i] = static_cast<uint16_t>(i * 65);
  EXPECT_EQ(MonotoneSampledCurve(long_ramp).inverse().samples.size(), 1000u);
}

TEST(MonotoneSampledCurveTest, IdentityToleranceIsOneThousandth) {
  EXPECT_TRUE(MonotoneSampledCurve({0, 65535}).is_identity());
  EXPECT_TRUE(MonotoneSampledCurve({60, 65475}).is_identity());     // 0.00092 away
  EXPECT_FALSE(MonotoneSampledCurve({0, 65435}).is_identity());     // 0.0015 away
  EXPECT_FALSE(MonotoneSampledCurve({0, 0, 65535}).is_identity());  // middle 0.5 away
}

TEST(MonotoneSampledCurveTest, HashesCountThenSamples) {
  // The count goes in as 8 little-endian bytes, then each sample as 2 little-endian bytes, so
  // 0x0102 becomes 0x02, 0x01. An empty table hashes to the count alone.
  testing::expect_hash_bytes(MonotoneSampledCurve({0x0102, 0xFFFF}),
                             {2, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01, 0xFF, 0xFF});
  testing::expect_hash_bytes(MonotoneSampledCurve(), {0, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace
}  // namespace zanbrel
