// White points from temperatures, Bradford adaptation, spectral and black-body colours, and the
// D50 test of the profile connection space.
#include "color/src/xyz.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/src/cie1931_table.hpp"

namespace zanbrel {
namespace {

// CIE xy chromaticity; the implied z is 1 - x - y.
struct Chromaticity {
  float x;
  float y;
};

// Divides by x + y + z, so a zero sum gives NaN or infinities, not an error.
Chromaticity chromaticity(XYZ v) {
  const float s = v.x + v.y + v.z;
  return {v.x / s, v.y / s};
}

// Each entry is checked on its own, so a failure names the entry that is off.
void expect_near_identity(const SquareMatrix3& m, float tolerance) {
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, tolerance) << "entry " << r << "," << c;
    }
  }
}

// Row-major product m * v, where m(r, c) is row r, column c.
XYZ apply(const SquareMatrix3& m, XYZ v) {
  return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z,
          m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
          m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

// Chromaticities of the Planckian locus from published tables.
TEST(WhitepointFromKelvin, FollowsThePlanckianLocus) {
  struct Case {
    float kelvin;
    Chromaticity expected;
  };
  for (const Case& c : {Case{2000.0f, {0.5267f, 0.4133f}}, Case{2856.0f, {0.4476f, 0.4074f}},
                        Case{4000.0f, {0.3805f, 0.3768f}}, Case{5000.0f, {0.3451f, 0.3516f}},
                        Case{6500.0f, {0.3135f, 0.3236f}}, Case{10000.0f, {0.2807f, 0.2884f}}}) {
    const XYZ w = XYZ::whitepoint_from_kelvin(c.kelvin, 1.0f);
    const Chromaticity got = chromaticity(w);
    EXPECT_NEAR(got.x, c.expected.x, 0.002f) << c.kelvin << " K";
    EXPECT_NEAR(got.y, c.expected.y, 0.002f) << c.kelvin << " K";
    // Exact equality: with luminance 1 the function must set Y to the luminance itself, not
    // produce it by arithmetic.
    EXPECT_EQ(w.y, 1.0f) << c.kelvin << " K";
  }
}

TEST(WhitepointFromKelvin, ScalesToLuminanceAndClampsTemperature) {
  // Temperatures are clamped to 1667..25000 K, so values outside that range, including a negative
  // one, give bit-identical results to the nearer end.
  EXPECT_EQ(XYZ::whitepoint_from_kelvin(1000.0f, 1.0f), XYZ::whitepoint_from_kelvin(1667.0f, 1.0f));
  EXPECT_EQ(XYZ::whitepoint_from_kelvin(40000.0f, 1.0f),
            XYZ::whitepoint_from_kelvin(25000.0f, 1.0f));
  EXPECT_EQ(XYZ::whitepoint_from_kelvin(-5.0f, 1.0f), XYZ::whitepoint_from_kelvin(1667.0f, 1.0f));

  // Luminance scales all three components, and Y equals it exactly.
  const XYZ one = XYZ::whitepoint_from_kelvin(6500.0f, 1.0f);
  const XYZ half = XYZ::whitepoint_from_kelvin(6500.0f, 0.5f);
  EXPECT_EQ(half.y, 0.5f);
  EXPECT_FLOAT_EQ(half.x, one.x * 0.5f);
  EXPECT_FLOAT_EQ(half.z, one.z * 0.5f);

  // A NaN temperature is not clamped to an end of the range; it reaches x and z.
  const XYZ nan = XYZ::whitepoint_from_kelvin(std::numeric_limits<float>::quiet_NaN(), 1.0f);
  EXPECT_TRUE(std::isnan(nan.x));
  EXPECT_TRUE(std::isnan(nan.z));
}

// At the boundaries of the piecewise fit, the formula of the lower range applies. The two fits
// of x disagree by 7e-5 at 4000 K, and neighbouring fits of y by 5e-6 at 4000 K and 2222 K,
// so choosing the wrong side moves the chromaticity beyond the tolerances.
TEST(WhitepointFromKelvin, BoundariesUseTheLowerFormula) {
  // These are the lower-range fit of x and the first and middle fits of y, in double precision.
  // 2222 K falls in the first y range and 4000 K in the middle one.
  auto x_low = [](double t) {
    return -0.2661239e9 / (t * t * t) - 234358.0 / (t * t) + 877.6956 / t + 0.17991;
  };
  auto y_first = [](double x) {
    return -1.1063814 * x * x * x - 1.3481102 * x * x + 2.1855583 * x - 0.20219684;
  };
  auto y_middle = [](double x) {
    return -0.9549476 * x * x * x - 1.3741859 * x * x + 2.0913701 * x - 0.16748866;
  };

  const Chromaticity at4000 = chromaticity(XYZ::whitepoint_from_kelvin(4000.0f, 1.0f));
  // A tolerance of 2e-6 is far below the 7e-5 gap to the upper x formula, so picking the upper
  // range at 4000 K fails here.
  EXPECT_NEAR(at4000.x, x_low(4000.0), 2e-6);
  EXPECT_NEAR(at4000.y, y_middle(x_low(4000.0)), 1e-6);

  const Chromaticity at2222 = chromaticity(XYZ::whitepoint_from_kelvin(2222.0f, 1.0f));
  EXPECT_NEAR(at2222.y, y_first(x_low(2222.0)), 1e-6);
}

// The same white on both sides must give the identity, and swapping the whites must give the
// inverse in either order.
TEST(Bradford, SameWhiteIsIdentityAndSwappedWhitesInvert) {
  expect_near_identity(XYZ::bradford(D65_WHITE, D65_WHITE).value(), 1e-6f);
  const SquareMatrix3 forward = XYZ::bradford(D65_WHITE, D50_WHITE).value();
  const SquareMatrix3 back = XYZ::bradford(D50_WHITE, D65_WHITE).value();
  expect_near_identity(forward.mul(back), 1e-6f);
  expect_near_identity(back.mul(forward), 1e-6f);
}

TEST(Bradford, MatchesThePublishedD65ToD50Matrix) {
  const SquareMatrix3 m = XYZ::bradford(D65_WHITE, D50_WHITE).value();
  // The published entries are row-major, in the same order as m.entries.
  const float published[9] = {1.0478112f,  0.0228866f,  -0.0501270f, 0.0295424f, 0.9904844f,
                              -0.0170491f, -0.0092345f, 0.0150436f,  0.7521316f};
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m.entries[i], published[i], 5e-4f) << "entry " << i;

  // The source white goes to the destination white (both normalised to Y = 1).
  const XYZ white = apply(m, {D65_WHITE.x / D65_WHITE.y, 1.0f, D65_WHITE.z / D65_WHITE.y});
  // Both whites are divided by their Y, so the check does not depend on the luminance of the
  // constants.
  EXPECT_NEAR(white.x, D50_WHITE.x / D50_WHITE.y, 1e-5f);
  EXPECT_NEAR(white.y, 1.0f, 1e-5f);
  EXPECT_NEAR(white.z, D50_WHITE.z / D50_WHITE.y, 1e-5f);
}

TEST(Bradford, WhitesOfAnyLuminanceAdaptAlike) {
  // The source white scaled by 80 must give the same matrix, so bradford depends only on the
  // chromaticity of its whites.
  const XYZ bright{D65_WHITE.x * 80.0f, D65_WHITE.y * 80.0f, D65_WHITE.z * 80.0f};
  const SquareMatrix3 a = XYZ::bradford(D65_WHITE, D50_WHITE).value();
  const SquareMatrix3 b = XYZ::bradford(bright, D50_WHITE).value();
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(a.entries[i], b.entries[i], 1e-6f);
}

TEST(Spectrum, InterpolatesTheObserverAndIsZeroOutside) {
  // row(0) is 360 nm and row(470) is 830 nm, so the rows are 1 nm apart. midpoint(194) therefore
  // lies half-way between 554 and 555 nm. Both are computed in double and then narrowed, and
  // EXPECT_EQ needs bit equality.
  auto row = [](size_t i) {
    const auto& r = CIE1931_2DEG[i];
    return XYZ{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  };
  auto midpoint = [](size_t i) {
    const auto& a = CIE1931_2DEG[i];
    const auto& b = CIE1931_2DEG[i + 1];
    return XYZ{static_cast<float>(a[0] + 0.5 * (b[0] - a[0])),
               static_cast<float>(a[1] + 0.5 * (b[1] - a[1])),
               static_cast<float>(a[2] + 0.5 * (b[2] - a[2]))};
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float nm;
    XYZ expected;
  };
  // Wavelengths outside 360..830 nm, NaN and both infinities must give a default-constructed XYZ.
  for (const Case& c :
       {Case{555.0f, {0.5120501f, 1.0f, 0.005749999f}}, Case{360.0f, row(0)},
        Case{830.0f, row(470)}, Case{554.5f, midpoint(194)}, Case{829.5f, midpoint(469)},
        Case{830.5f, {}}, Case{359.9f, {}}, Case{nan, {}}, Case{inf, {}}, Case{-inf, {}}}) {
    EXPECT_EQ(XYZ::spectrum(c.nm), c.expected) << c.nm << " nm";
  }
}

TEST(Blackbody, HasUnitLuminanceAndLiesOnThePlanckianLocus) {
  for (float kelvin : {1000.0f, 2000.0f, 2856.0f, 4000.0f, 5000.0f, 6500.0f, 10000.0f, 20000.0f}) {
    const XYZ v = XYZ::blackbody(kelvin);
    // Y is normalised to exactly 1 at every temperature.
    EXPECT_EQ(v.y, 1.0f) << kelvin << " K";
    // Below 2000 K there is no comparison: whitepoint_from_kelvin clamps 1000 K to 1667 K, so it
    // would describe a different temperature.
    if (kelvin >= 2000.0f) {
      // An independent estimate of the same curve.
      const Chromaticity expected = chromaticity(XYZ::whitepoint_from_kelvin(kelvin, 1.0f));
      const Chromaticity got = chromaticity(v);
      EXPECT_NEAR(got.x, expected.x, 0.002f) << kelvin << " K";
      EXPECT_NEAR(got.y, expected.y, 0.002f) << kelvin << " K";
    }
  }
  // Illuminant A is a 2856 K black body: white point (1.09850, 1, 0.35585).
  const XYZ a = XYZ::blackbody(2856.0f);
  // The tolerance is 1e-3 on each of X and Z.
  EXPECT_NEAR(a.x, 1.09850f, 1e-3f);
  EXPECT_NEAR(a.z, 0.35585f, 1e-3f);
}

TEST(IsIlluminantPcs, AcceptsD50WithinTolerance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    XYZ value;
    bool expected;
  };
  // Only the ratios x/y and z/y are tested against 0.9642 and 0.8249. An offset of 0.0009 passes
  // and 0.0025 fails, and the scaled triple passes.
  for (const Case& c : {Case{{0.9642f, 1.0f, 0.8249f}, true}, Case{{0.9505f, 1.0f, 1.089f}, false},
                        Case{D50_WHITE, true},  // chromaticity form: only the ratios count
                        Case{{0.9642f * 3.0f, 3.0f, 0.8249f * 3.0f}, true},
                        Case{{0.9642f + 0.0025f, 1.0f, 0.8249f}, false},
                        Case{{0.9642f, 1.0f, 0.8249f - 0.0025f}, false},
                        Case{{0.9642f + 0.0009f, 1.0f, 0.8249f + 0.0009f}, true},
                        // NaN ratios compare false and so do not disqualify.
                        Case{{0.0f, 0.0f, 0.0f}, true}, Case{{nan, nan, nan}, true},
                        Case{{0.9642f, 0.0f, 0.8249f}, false}}) {
    // The message shows the triple, because the cases have no names.
    EXPECT_EQ(c.value.is_illuminant_pcs(), c.expected)
        << c.value.x << ", " << c.value.y << ", " << c.value.z;
  }
}

}  // namespace
}  // namespace zanbrel
