// One colour through colour-transform steps on the CPU: exact f32 values and the failures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;

// Runs single RGBA colours through colour-transform steps, using cpu_evaluate for one step or
// cpu_evaluate_passes for a list. Results are compared through bits(), which reinterprets each f32
// channel as its integer pattern, so -0.0 differs from 0.0 and a one-ulp rounding difference fails
// a case. One table pairs each step with an input and its exact output, and another pairs each
// list with its exact error message. Curve steps are checked against the same curve's own evaluate
// or evaluate_inverse, and the last test shows that list order changes the result.
std::array<uint32_t, 4> bits(const RGBA& c) {
  return {std::bit_cast<uint32_t>(c.r), std::bit_cast<uint32_t>(c.g), std::bit_cast<uint32_t>(c.b),
          std::bit_cast<uint32_t>(c.a)};
}

struct ValueCase {
  const char* name;
  Pass pass;
  RGBA input;
  RGBA expected;
};

TEST(ColorTransformCpuEvaluate, Values) {
  // Row 0 sums a large cancelling pair first: the other order gives 0 instead of 1.
  SquareMatrix4 m{};
  // Each group of four entries gives one output channel its weights on r, g, b, a. With input
  // (1e8, -1e8, 1, 0.25), row 1 doubles green to -2e8 and row 2 copies alpha 0.25 into blue. Row 3
  // gives 0.5·1e8 + 0.5·0.25; the 0.125 is below the float spacing of 4 near 5e7, so both sides
  // come to 5e7.
  m.entries = {1,    1, 1, 0,  //
               0,    2, 0, 0,  //
               0,    0, 0, 1,  //
               0.5f, 0, 0, 0.5f};
  // This is the smallest alpha above 1e-6, so it is the first one that gets divided by; with red
  // equal to alpha, the quotient is exactly 1.
  const float just_above = std::nextafter(1e-6f, 1.0f);
  // Unpremultiply turns any alpha at or below 1e-6 into all-zero output, alpha included; above
  // that it divides rgb and keeps alpha. Neither invert nor add clamps: 2.0 inverts to -1.0 and
  // blue adds up to 1.25. Cube root and cube leave alpha unchanged, -0.0 keeps its sign, and
  // default-constructed curves pass values through even in the inverse direction.
  const std::vector<ValueCase> cases = {
      {"unpremultiply below threshold",
       Pass::UnpremultiplyAlpha{},
       {0.5f, 0.5f, 0.5f, 1e-7f},
       {0, 0, 0, 0}},
      {"unpremultiply at threshold",
       Pass::UnpremultiplyAlpha{},
       {0.5f, 0.5f, 0.5f, 1e-6f},
       {0, 0, 0, 0}},
      {"unpremultiply zero alpha",
       Pass::UnpremultiplyAlpha{},
       {0.5f, 0.5f, 0.5f, 0.0f},
       {0, 0, 0, 0}},
      {"unpremultiply negative alpha",
       Pass::UnpremultiplyAlpha{},
       {0.5f, 0.5f, 0.5f, -1.0f},
       {0, 0, 0, 0}},
      {"unpremultiply divides",
       Pass::UnpremultiplyAlpha{},
       {0.25f, 0.5f, 0.125f, 0.5f},
       {0.5f, 1.0f, 0.25f, 0.5f}},
      {"unpremultiply just above threshold",
       Pass::UnpremultiplyAlpha{},
       {just_above, 0.0f, -just_above, just_above},
       {1.0f, 0.0f, -1.0f, just_above}},
      {"premultiply",
       Pass::PremultiplyAlpha{},
       {0.5f, 1.0f, -0.25f, 0.5f},
       {0.25f, 0.5f, -0.125f, 0.5f}},
      {"invert keeps alpha",
       Pass::ColorInvert{},
       {0.25f, 0.5f, 2.0f, 0.3f},
       {0.75f, 0.5f, -1.0f, 0.3f}},
      {"add offsets alpha too",
       Pass::ColorAdd{{0.5f, -0.25f, 1.0f, -0.5f}},
       {0.25f, 0.25f, 0.25f, 1.0f},
       {0.75f, 0.0f, 1.25f, 0.5f}},
      {"linear, left to right",
       Pass::LinearTransform{m},
       {1e8f, -1e8f, 1.0f, 0.25f},
       {1.0f, -2e8f, 0.25f, 5e7f + 0.125f}},
      {"cube root keeps sign",
       Pass::CubeRootSigned{},
       {-8.0f, 27.0f, 0.125f, 0.7f},
       {-2.0f, 3.0f, 0.5f, 0.7f}},
      {"cube root of zeros",
       Pass::CubeRootSigned{},
       {0.0f, -0.0f, 1.0f, -2.0f},
       {0.0f, -0.0f, 1.0f, -2.0f}},
      {"cubed", Pass::Cubed{}, {2.0f, -3.0f, 0.5f, 0.7f}, {8.0f, -27.0f, 0.125f, 0.7f}},
      {"curves identity both ways",
       Pass::RGBCurve{{}, {}, {}, {}, false},
       {0.1f, 0.2f, 0.3f, 0.4f},
       {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = c.pass.cpu_evaluate(c.input);
    // gtest builds the streamed message only when the assertion fails, so error() is read only on
    // a failed result.
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(bits(*out), bits(c.expected));
  }
}

// Any comparison with NaN is false, so a NaN alpha misses the transparent-black branch and takes
// the dividing path. NaN then spreads to every channel, and alpha stays NaN.
TEST(ColorTransformCpuEvaluate, NanAlphaIsDividedBy) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto out = Pass(Pass::UnpremultiplyAlpha{}).cpu_evaluate({0.5f, 0.0f, 0.25f, nan});
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::isnan(out->r) && std::isnan(out->g) && std::isnan(out->b) && std::isnan(out->a));
}

// Each channel runs through its own curve, in the step's direction.
TEST(ColorTransformCpuEvaluate, CurvesPerChannel) {
  // Forward expectations use each curve's monotonic view and inverse expectations its invertible
  // view, so the step must choose the view by direction. The identity alpha keeps 0.8 either way.
  const CurveType red = Gamma(2.2f), green = ParametricCurve(0, {2 << 16, 0, 0, 0, 0, 0, 0}),
                  blue = MonotoneSampledCurve({0, 20000, 65535});
  const CurveType alpha = CurveType::identity();
  const RGBA in{0.3f, 0.6f, 0.45f, 0.8f};

  auto forward = Pass(Pass::RGBCurve{red, green, blue, alpha, true}).cpu_evaluate(in);
  ASSERT_TRUE(forward) << forward.error().message();
  const RGBA expected_forward{Gamma(2.2f).evaluate(0.3f), (*green.as_monotonic())->evaluate(0.6f),
                              (*blue.as_monotonic())->evaluate(0.45f), 0.8f};
  EXPECT_EQ(bits(*forward), bits(expected_forward));

  auto inverse = Pass(Pass::RGBCurve{red, green, blue, alpha, false}).cpu_evaluate(in);
  ASSERT_TRUE(inverse) << inverse.error().message();
  const RGBA expected_inverse{Gamma(2.2f).evaluate_inverse(0.3f),
                              (*green.as_invertible())->evaluate_inverse(0.6f),
                              (*blue.as_invertible())->evaluate_inverse(0.45f), 0.8f};
  EXPECT_EQ(bits(*inverse), bits(expected_inverse));
  EXPECT_NE(bits(*forward), bits(*inverse));

  // Sigmoid-shaped curves run forward only.
  auto s_forward =
      Pass(Pass::RGBCurve{SCurve(0.5f, 1.5f, 0.1f, 0.1f), PivotedSigmoid(0.5f, 2.0f), {}, {}, true})
          .cpu_evaluate(in);
  // These sigmoid shapes evaluate forward; Failures shows that the same shapes cannot be inverted.
  ASSERT_TRUE(s_forward) << s_forward.error().message();
  EXPECT_EQ(s_forward->r, SCurve(0.5f, 1.5f, 0.1f, 0.1f).evaluate(0.3f));
  EXPECT_EQ(s_forward->g, PivotedSigmoid(0.5f, 2.0f).evaluate(0.6f));
}

struct ErrorCase {
  const char* name;
  std::vector<Pass> passes;
  const char* message;
};

// Each list is evaluated on opaque mid-grey. One unsupported step, or one unusable channel curve,
// fails the whole list even when earlier steps or channels would work. Custom steps fail whatever
// their body. Lines and the quadratic Bézier fail forward as not monotonic, and lines and sigmoid
// shapes fail inverse as not invertible.
TEST(ColorTransformCpuEvaluate, Failures) {
  const CurveType line = Line(Point2f(0, 0), Point2f(1, 1));
  const CurveType s_curve = SCurve(0.5f, 1.5f, 0.1f, 0.1f);
  const std::vector<ErrorCase> cases = {
      {"custom alone",
       {Pass::Custom{"return input;", "", nullptr}},
       "Operation does not support CPU evaluation"},
      {"custom inside a list",
       {Pass::ColorInvert{}, Pass::Custom{}, Pass::Cubed{}},
       "Operation does not support CPU evaluation"},
      {"inverse S-curve on green after a working red",
       {Pass::RGBCurve{Gamma(2.0f), s_curve, {}, {}, false}},
       "Curve is not invertible"},
      {"inverse sigmoid on alpha",
       {Pass::RGBCurve{{}, {}, {}, PivotedSigmoid(0.5f, 2.0f), false}},
       "Curve is not invertible"},
      {"forward line on red",
       {Pass::RGBCurve{line, s_curve, {}, {}, true}},
       "Curve is not monotonic"},
      {"inverse line", {Pass::RGBCurve{{}, {}, line, {}, false}}, "Curve is not invertible"},
      {"forward bezier on blue",
       {Pass::RGBCurve{
           {}, {}, QuadraticBezier(Point2f(0, 0), Point2f(0.5f, 1), Point2f(1, 1)), {}, true}},
       "Curve is not monotonic"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = cpu_evaluate_passes(c.passes, RGBA{0.5f, 0.5f, 0.5f, 1.0f});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.message);
  }
  // An empty list succeeds.
  EXPECT_TRUE(cpu_evaluate_passes({}, RGBA{}).has_value());
}

// Steps apply in list order.
TEST(ColorTransformCpuEvaluate, ListOrder) {
  const RGBA in{0.5f, 0.25f, 1.0f, 0.5f};
  const Pass add = Pass::ColorAdd{{0.5f, 0.5f, 0.5f, 0.5f}};
  const Pass premultiply = Pass::PremultiplyAlpha{};
  auto add_first = cpu_evaluate_passes(std::vector<Pass>{add, premultiply}, in);
  auto premultiply_first = cpu_evaluate_passes(std::vector<Pass>{premultiply, add}, in);
  ASSERT_TRUE(add_first && premultiply_first);
  EXPECT_EQ(*add_first, (RGBA{1.0f, 0.75f, 1.5f, 1.0f}));
  EXPECT_EQ(*premultiply_first, (RGBA{0.75f, 0.625f, 1.0f, 1.0f}));
}

}  // namespace
}  // namespace zanbrel
