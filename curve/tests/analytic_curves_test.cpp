#include "curve/src/analytic_curves.hpp"

#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <limits>

namespace zanbrel {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(AnalyticCurvesTest, GammaPowers) {
  Gamma g(2.2f);
  EXPECT_EQ(g.evaluate(0.5f), powf(0.5f, 2.2f));
  EXPECT_EQ(g.evaluate_inverse(0.5f), powf(0.5f, 1.0f / 2.2f));
  EXPECT_NEAR(g.evaluate_inverse(g.evaluate(0.3f)), 0.3f, 1e-6f);
  // No clamping: a negative base to a non-integer power is NaN, inputs above 1 grow.
  EXPECT_TRUE(isnan(g.evaluate(-0.5f)));
  EXPECT_GT(g.evaluate(2.0f), 4.0f);
}

TEST(AnalyticCurvesTest, IdentityThresholds) {
  struct Case {
    const char* label;
    const MonotonicCurve& curve;
    bool identity;
  };
  IdentityCurve identity;
  Gamma near_one(1.00005f), off_one(1.0002f);
  SCurve plain_s(0.3f, 1.0f, 0.0f, 0.0f), toed_s(0.3f, 1.0f, 0.001f, 0.0f);
  PivotedSigmoid flat_sigmoid(0.5f, 5e-7f), sigmoid(0.5f, 2e-6f);
  Case cases[] = {
      {"identity", identity, true},        {"gamma 1.00005", near_one, true},
      {"gamma 1.0002", off_one, false},    {"s-curve slope 1", plain_s, true},
      {"s-curve with toe", toed_s, false}, {"sigmoid 5e-7", flat_sigmoid, true},
      {"sigmoid 2e-6", sigmoid, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.curve.is_identity(), c.identity) << c.label;
  // The identity's shortcut returns the input as it is, NaN and out-of-range values too.
  EXPECT_EQ(plain_s.evaluate(-3.0f), -3.0f);
  EXPECT_EQ(identity.evaluate_inverse(7.0f), 7.0f);
}

TEST(AnalyticCurvesTest, SCurveValues) {
  SCurve contrast(0.5f, 2.0f, 0.0f, 0.0f);
  struct Case {
    float x, y;
  };
  // Inside [0, 1] the Hermite pieces give exact dyadic values at these points.
  for (Case c : {Case{0.5f, 0.5f}, Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{-1.0f, -1.0f},
                 Case{2.0f, 2.0f}, Case{0.25f, 0.1875f}, Case{0.75f, 0.8125f}}) {
    EXPECT_EQ(contrast.evaluate(c.x), c.y) << c.x;
  }
  float h = 1e-3f;
  EXPECT_NEAR((contrast.evaluate(0.5f + h) - contrast.evaluate(0.5f - h)) / (2 * h), 2.0f, 1e-2f);

  // A toe of 1 makes the curve flat below 0.
  float below = SCurve(0.5f, 1.0f, 1.0f, 0.0f).evaluate(-1.0f);
  EXPECT_EQ(below, 0.0f);
  EXPECT_TRUE(std::signbit(below));
}

TEST(AnalyticCurvesTest, SCurveSanitisesItsSlope) {
  struct Case {
    const char* label;
    float slope;
    float replaced_by;
  };
  Case cases[] = {{"NaN", kNaN, 1.0f}, {"infinite", kInf, 1.0f}, {"negative", -3.0f, 0.0f}};
  for (const Case& c : cases) {
    SCurve odd(0.4f, c.slope, 0.25f, 0.1f);
    SCurve plain(0.4f, c.replaced_by, 0.25f, 0.1f);
    for (float x : {0.1f, 0.4f, 0.7f, 1.5f}) {
      EXPECT_EQ(odd.evaluate(x), plain.evaluate(x)) << c.label << " at " << x;
    }
  }
  // Pivots outside (0, 1) are clamped, so the pieces never divide by zero.
  EXPECT_TRUE(std::isfinite(SCurve(0.0f, 2.0f, 0.0f, 0.0f).evaluate(0.5f)));
  EXPECT_TRUE(std::isfinite(SCurve(1.0f, 2.0f, 0.0f, 0.0f).evaluate(0.5f)));
}

TEST(AnalyticCurvesTest, PivotedSigmoidAndItsInverse) {
  PivotedSigmoid up(0.5f, 4.0f);
  PivotedSigmoid down(0.5f, -4.0f);
  float y = up.evaluate(0.25f);
  EXPECT_EQ(y, 0.5f + (0.5f / tanhf(2.0f)) * tanhf(-1.0f));
  EXPECT_NEAR(down.evaluate(y), 0.25f, 1e-6f);
  for (float x : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f}) {
    EXPECT_NEAR(down.evaluate(up.evaluate(x)), x, 2e-6f) << x;
  }
  // Straight continuations outside [0, 1], in both directions.
  EXPECT_EQ(up.evaluate(0.0f), 0.0f);
  EXPECT_NEAR(up.evaluate(1.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(down.evaluate(up.evaluate(-0.5f)), -0.5f, 1e-5f);
  EXPECT_NEAR(down.evaluate(up.evaluate(1.5f)), 1.5f, 1e-5f);
  // An infinite or NaN slope is replaced by 0: the identity.
  EXPECT_EQ(PivotedSigmoid(0.5f, kInf).evaluate(0.3f), 0.3f);
  EXPECT_EQ(PivotedSigmoid(0.5f, kNaN).evaluate(0.3f), 0.3f);
}

}  // namespace
}  // namespace zanbrel
