/*
 * Checks CurveType against one curve of each kind, built in Kind order so that a position and a
 * kind number agree. The tests cover which of the three views each kind offers, and the error text
 * and error type when a view is refused. They also cover is_identity, that a view reaches the
 * payload's own evaluate and length, that clone duplicates a sampled curve's storage, and the
 * exact bytes each kind feeds the hasher.
 */
#include "curve/src/curve_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

// The order must follow the Kind enumeration, since ViewsAndIdentity pairs each element with
// expected[i] and indexes curves[4], [7] and [0] by kind.
std::vector<CurveType> one_of_each() {
  return {
      Gamma(2.2f),
      ParametricCurve(0, {0x10000}),
      MonotoneSampledCurve({0, 65535}),
      Line(Point2f(0, 0), Point2f(1, 1)),
      QuadraticBezier(Point2f(0, 0), Point2f(2, 0), Point2f(1, 1)),
      CardinalCubicSpline(std::nullopt, Point2f(0, 0), 0.0f, Point2f(1, 0), 0.0f, std::nullopt),
      CurveType::identity(),
      SCurve(0.5f, 2.0f, 0.0f, 0.0f),
      PivotedSigmoid(0.5f, 4.0f),
  };
}

// What the result of a view holds: nothing when the view exists, else the error's text.
template <class T>
std::string outcome(const Result<T>& view) {
  // Success maps to an empty string, so one string column in the table covers both outcomes.
  return view ? "" : view.error().message();
}

TEST(CurveTypeTest, ViewsAndIdentity) {
  // These texts must equal the messages of the refused views' errors exactly.
  const std::string not_monotonic = "Curve is not monotonic";
  const std::string not_invertible = "Curve is not invertible";
  const std::string not_rasterizable = "Curve is not rasterizable";
  struct Expected {
    CurveType::Kind kind;
    std::string monotonic, invertible, rasterizeable;
    bool identity;
  };
  // The parametric curve counts as the identity because g reads 1.0 (0x10000 >> 16 = 1, no
  // fraction). The sampled one does too because samples 0 and 65535 sit on 0 and 1. The S-curve
  // has slope 2.
  Expected expected[] = {
      {CurveType::Kind::Gamma, "", "", not_rasterizable, false},
      {CurveType::Kind::Parametric, "", "", not_rasterizable, true},
      {CurveType::Kind::MonotoneSampled, "", "", not_rasterizable, true},
      {CurveType::Kind::Line, not_monotonic, not_invertible, "", false},
      {CurveType::Kind::QuadraticBezier, not_monotonic, not_invertible, "", false},
      {CurveType::Kind::CardinalCubicSpline, not_monotonic, not_invertible, "", false},
      {CurveType::Kind::Identity, "", "", not_rasterizable, true},
      {CurveType::Kind::SCurve, "", not_invertible, not_rasterizable, false},
      {CurveType::Kind::PivotedSigmoid, "", not_invertible, not_rasterizable, false},
  };
  std::vector<CurveType> curves = one_of_each();
  for (size_t i = 0; i < curves.size(); ++i) {
    // Labels any failure with the index, which is also the kind's number.
    SCOPED_TRACE(i);
    const CurveType& curve = curves[i];
    EXPECT_EQ(curve.kind(), expected[i].kind);
    EXPECT_EQ(outcome(curve.as_monotonic()), expected[i].monotonic);
    EXPECT_EQ(outcome(curve.as_invertible()), expected[i].invertible);
    EXPECT_EQ(outcome(curve.as_rasterizeable()), expected[i].rasterizeable);
    EXPECT_EQ(curve.is_identity(), expected[i].identity);
  }
  // Beyond the text, these check the error types of the quadratic Bezier, the S-curve and the
  // gamma.
  EXPECT_TRUE(curves[4].as_monotonic().error().is<errors::CurveNotMonotonic>());
  EXPECT_TRUE(curves[7].as_invertible().error().is<errors::CurveNotInvertible>());
  EXPECT_TRUE(curves[0].as_rasterizeable().error().is<errors::CurveNotRasterizable>());
}

TEST(CurveTypeTest, ViewsReachThePayload) {
  CurveType gamma = Gamma(2.0f);
  // Dereferencing the Result relies on gamma offering an invertible view; with gamma 2, 0.5
  // squares to exactly 0.25 and back.
  const InvertibleCurve* view = *gamma.as_invertible();
  EXPECT_EQ(view->evaluate(0.5f), 0.25f);
  EXPECT_EQ(view->evaluate_inverse(0.25f), 0.5f);
  // The view points into a temporary, so it is used within the same full expression, while the
  // temporary still lives.
  EXPECT_EQ((*CurveType::identity().as_invertible())->evaluate_inverse(0.7f), 0.7f);

  CurveType line = Line(Point2f(0, 0), Point2f(3, 4));
  EXPECT_EQ((*line.as_rasterizeable())->approximate_length(), 5.0f);
}

TEST(CurveTypeTest, CopiesAreDeep) {
  CurveType sampled = MonotoneSampledCurve({1, 2, 3});
  CurveType copy = sampled.clone();
  const auto* original_samples = sampled.get_if<MonotoneSampledCurve>();
  const auto* copied_samples = copy.get_if<MonotoneSampledCurve>();
  ASSERT_NE(copied_samples, nullptr);
  EXPECT_EQ(copied_samples->samples, original_samples->samples);
  // Different data pointers show that the copy got its own sample vector rather than sharing
  // storage.
  EXPECT_NE(copied_samples->samples.data(), original_samples->samples.data());
}

// Pins the bytes of each kind. The two spline cases hold the same point in the previous or the
// next slot, and their lists differ only in where its bytes sit.
TEST(CurveTypeTest, HashBytes) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* label;
    CurveType curve;
    Bytes bytes;
  };
  // Each list begins with the kind's number in the first of 8 bytes. The parametric case's 5 in
  // slot a is left out, 20 bytes in all, because type 0 hashes only g.
  Case cases[] = {
      {"identity", CurveType::identity(), {6, 0, 0, 0, 0, 0, 0, 0}},
      {"gamma 2.2", Gamma(2.2f), {0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xCC, 0x0C, 0x40}},
      {"parametric",
       ParametricCurve(0, {0x00020000, 5}),
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x00}},
      {"sampled",
       MonotoneSampledCurve({0xABCD}),
       {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xAB}},
      {"line",
       Line(Point2f(1, 2), Point2f(-0.0f, 4)),
       {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0x80, 0, 0, 0x80, 0x40}},
      {"quadratic",
       QuadraticBezier(Point2f(1, 2), Point2f(0, 4), Point2f(2, 1)),
       {4, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0,    0x40,
        0, 0, 0, 0, 0, 0, 0x80, 0x40, 0, 0, 0,    0x40, 0, 0, 0x80, 0x3F}},
      {"spline with previous",
       CardinalCubicSpline(Point2f(2, 0), Point2f(1, 0), 0.5f, Point2f(0, 1), 1.0f, std::nullopt),
       {5, 0, 0,    0,    0, 0, 0,    0,                                   //
        1, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0,    0x40, 0, 0, 0, 0,  // previous
        0, 0, 0x80, 0x3F, 0, 0, 0,    0,    0, 0, 0,    0x3F,              // start, start tension
        0, 0, 0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,              // end, end tension
        0, 0, 0,    0,    0, 0, 0,    0}},
      {"spline with next",
       CardinalCubicSpline(std::nullopt, Point2f(1, 0), 0.5f, Point2f(0, 1), 1.0f, Point2f(2, 0)),
       {5, 0, 0,    0,    0, 0, 0,    0,                       //
        0, 0, 0,    0,    0, 0, 0,    0,                       //
        0, 0, 0x80, 0x3F, 0, 0, 0,    0,    0, 0, 0,    0x3F,  //
        0, 0, 0,    0,    0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,  //
        1, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0,    0x40, 0, 0, 0, 0}},
      {"s-curve", SCurve(0.5f, 2.0f, 0.0f, -1.0f), {7, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0x3F,
                                                    0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}},
      {"sigmoid",
       PivotedSigmoid(0.5f, -4.0f),
       {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0x80, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::expect_hash_bytes(c.curve, c.bytes);
  }
}

}  // namespace
}  // namespace zanbrel
