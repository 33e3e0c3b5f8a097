// One colour through the recipe machinery: constructors, conversions between the built-in spaces
// and RGB profiles, and the adjustments, each checked against colour maths written out here from
// the published primaries and the OkLab matrices.
#include "image_recipe/src/profiled_color/profiled_color.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "curve/src/analytic_curves.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"
#include "test_support/gpu/gpu_test_context.hpp"

namespace zanbrel {
namespace {

using Components = std::array<float, 4>;
using Matrix = std::array<std::array<double, 3>, 3>;

// Multiplies a 3 × 3 matrix by a column vector, taking one row dot product per output component.
std::array<double, 3> times(const Matrix& m, std::array<double, 3> v) {
  std::array<double, 3> out{};
  for (size_t r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
  return out;
}

// The sRGB decoding curve: a linear segment up to 0.04045, a 2.4 power above it. kOrange's 0.8,
// 0.4 and 0.2 become about 0.604, 0.133 and 0.033.
double srgb_to_linear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The inverse of srgb_to_linear, with its break at 0.0031308 in linear terms.
double linear_to_srgb(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The built-in sRGB profile's colorants: linear sRGB to D50 XYZ.
constexpr Matrix kSrgbToXyzD50 = {{{0.4360747, 0.3850649, 0.1430804},
                                   {0.2225045, 0.7168786, 0.0606169},
                                   {0.0139322, 0.0971045, 0.7141733}}};
// Display P3 (P3 primaries, D65 white) to D65 XYZ.
constexpr Matrix kP3ToXyzD65 = {{{0.4865709, 0.2656677, 0.1982173},
                                 {0.2289746, 0.6917385, 0.0792869},
                                 {0.0, 0.0451134, 1.0439444}}};
// OkLab: D65 XYZ to LMS, linear sRGB to LMS, and LMS cube roots to Lab.
constexpr Matrix kXyzD65ToLms = {{{0.8189330101, 0.3618667424, -0.1288597137},
                                  {0.0329845436, 0.9293118715, 0.0361456387},
                                  {0.0482003018, 0.2643662691, 0.6338517070}}};
// Each row sums to 1, so equal linear RGB gives equal L, M and S; the neutral cases below depend
// on this.
constexpr Matrix kLinearSrgbToLms = {{{0.4122214708, 0.5363325363, 0.0514459929},
                                      {0.2119034982, 0.6806995451, 0.1073969566},
                                      {0.0883024619, 0.2817188376, 0.6299787005}}};
// With L, M and S all 1, the first row sums to about 1 and the other two to about 0, so white
// gives L 1, a 0, b 0.
constexpr Matrix kLmsRootToLab = {{{0.2104542553, 0.7936177850, -0.0040720468},
                                   {1.9779984951, -2.4285922050, 0.4505937099},
                                   {0.0259040371, 0.7827717662, -0.8086757660}}};

// Narrows the three doubles to float and appends the alpha, which every conversion here is
// expected to carry through unchanged.
Components with_alpha(std::array<double, 3> v, float alpha) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), alpha};
}

// Takes the cube root of each of L, M and S before the matrix. A grey of 0.5 therefore gives L =
// cbrt(0.5) ≈ 0.794 with a and b near 0.
std::array<double, 3> lms_to_lab(std::array<double, 3> lms) {
  return times(kLmsRootToLab, {std::cbrt(lms[0]), std::cbrt(lms[1]), std::cbrt(lms[2])});
}

// Decodes only the three colour channels; alpha is dropped.
std::array<double, 3> linearized(const Components& encoded) {
  return {srgb_to_linear(encoded[0]), srgb_to_linear(encoded[1]), srgb_to_linear(encoded[2])};
}

// icc and rgba unwrap with value(), so they are only used with inputs the tests expect to be
// valid.
ColorRepresentation icc(ICCProfile profile, PixelEncoding encoding) {
  return ColorRepresentation::create(std::move(profile), encoding).value();
}

ProfiledColor rgba(const Components& c, ColorRepresentation representation) {
  return ProfiledColor::new_rgba(c, std::move(representation)).value();
}

// The tolerance is absolute and per component. ASSERT_TRUE returns from this helper only, so the
// calling test goes on to its next case.
void expect_near(const Result<Components>& actual, const Components& expected, float tolerance,
                 const std::string& what) {
  ASSERT_TRUE(actual) << what << ": " << actual.error().message();
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR((*actual)[i], expected[i], tolerance) << what << ", component " << i;
}

class ProfiledColorTest : public testing::GpuContextSuite {};

// Its alpha of 0.5 lets each case check that alpha passes through unchanged.
constexpr Components kOrange = {0.8f, 0.4f, 0.2f, 0.5f};

TEST_F(ProfiledColorTest, ConversionsAgreeWithPublishedColourMaths) {
  const Context& c = *context_;
  const ProfiledColor srgb = rgba(kOrange, icc(ICCProfile::s_rgb(), PixelEncoding::Encoded));
  const ProfiledColor srgb_linear = rgba(kOrange, icc(ICCProfile::s_rgb(), PixelEncoding::Linear));
  const ProfiledColor p3 = rgba(kOrange, icc(ICCProfile::display_p3(), PixelEncoding::Encoded));
  const ProfiledColor aces_grey =
      rgba({0.5f, 0.5f, 0.5f, 1.0f}, icc(ICCProfile::aces_cg(), PixelEncoding::Linear));
  // Roughly (0.604, 0.133, 0.033): kOrange decoded with the sRGB curve.
  const auto lin = linearized(kOrange);
  // The same decoded values serve as P3 input, since Display P3 uses the sRGB transfer curve. The
  // result is D65 XYZ, which then goes straight into kXyzD65ToLms.
  const std::array<double, 3> p3_xyz = times(kP3ToXyzD65, lin);

  // The sRGB profile's curves are sampled tables and XYZ sits between D50 and OkLab's D65, so a
  // few thousandths separate the engine from the closed forms.
  const struct {
    const char* what;
    Result<Components> actual;
    Components expected;
    float tolerance;
  } cases[] = {
      {"sRGB to XYZ", srgb.to_xyza(c), with_alpha(times(kSrgbToXyzD50, lin), 0.5f), 2e-3f},
      {"linear sRGB to XYZ", srgb_linear.to_xyza(c),
       with_alpha(times(kSrgbToXyzD50, {0.8, 0.4, 0.2}), 0.5f), 2e-3f},
      {"sRGB to OkLab", srgb.to_oklaba(c),
       with_alpha(lms_to_lab(times(kLinearSrgbToLms, lin)), 0.5f), 3e-3f},
      {"sRGB to LMS", srgb.to_lmsa(c), with_alpha(times(kLinearSrgbToLms, lin), 0.5f), 2e-3f},
      {"P3 to OkLab", p3.to_oklaba(c), with_alpha(lms_to_lab(times(kXyzD65ToLms, p3_xyz)), 0.5f),
       3e-3f},
      {"ACEScg grey to OkLab: neutral", aces_grey.to_oklaba(c), {std::cbrt(0.5f), 0, 0, 1}, 3e-3f},
      {"sRGB to encoded sRGB: the same numbers",
       srgb.to_rgb(c, icc(ICCProfile::s_rgb(), PixelEncoding::Encoded)), kOrange, 1e-6f},
      {"linear sRGB to encoded sRGB",
       srgb_linear.to_rgb(c, icc(ICCProfile::s_rgb(), PixelEncoding::Encoded)),
       {static_cast<float>(linear_to_srgb(0.8)), static_cast<float>(linear_to_srgb(0.4)),
        static_cast<float>(linear_to_srgb(0.2)), 0.5f},
       2e-3f},
      {"OkLab to OkLab: exact",
       ProfiledColor::new_oklaba({0.6f, 0.1f, -0.05f, 0.3f}).to_oklaba(c),
       {0.6f, 0.1f, -0.05f, 0.3f},
       0.0f},
      {"XYZ to XYZ: exact",
       ProfiledColor::new_xyza({0.3f, 0.2f, 0.9f, 1.0f}).to_xyza(c),
       {0.3f, 0.2f, 0.9f, 1.0f},
       0.0f},
      {"D50 white to OkLab: L 1, neutral",
       ProfiledColor::new_xyza({0.9642f, 1.0f, 0.8249f, 1.0f}).to_oklaba(c),
       {1, 0, 0, 1},
       3e-3f},
  };
  // Each case has its own tolerance: 0 for the identity conversions, 1e-6 for the unchanged sRGB,
  // and a few thousandths where sampled curves or white adaptation come in.
  for (const auto& k : cases) expect_near(k.actual, k.expected, k.tolerance, k.what);
}

// Each stage wraps the previous stage's result as a new colour in the next space, so the error of
// every conversion builds up before the final return to P3.
TEST_F(ProfiledColorTest, ConversionsRoundTripThroughEverySpace) {
  const Context& c = *context_;
  const ProfiledColor start = rgba(kOrange, icc(ICCProfile::display_p3(), PixelEncoding::Encoded));
  const ColorRepresentation p3 = icc(ICCProfile::display_p3(), PixelEncoding::Encoded);
  const ProfiledColor xyz = ProfiledColor::new_xyza(start.to_xyza(c).value());
  const ProfiledColor oklab = ProfiledColor::new_oklaba(xyz.to_oklaba(c).value());
  const ProfiledColor lms = ProfiledColor::new_lmsa(oklab.to_lmsa(c).value());
  expect_near(lms.to_rgb(c, p3), kOrange, 1e-3f, "P3 -> XYZ -> OkLab -> LMS -> P3");
}

// Each non-RGB representation is refused twice: by new_rgba with InvalidInput, and by to_rgb as a
// target with a fixed internal-error message.
TEST_F(ProfiledColorTest, RgbConstructorAndTargetsRefuseOtherModels) {
  const Context& c = *context_;
  const ProfiledColor srgb = rgba(kOrange, icc(ICCProfile::s_rgb(), PixelEncoding::Encoded));
  for (const ColorRepresentation& other :
       {ColorRepresentation::xyza(), ColorRepresentation::oklaba(), ColorRepresentation::lmsa()}) {
    const Result<ProfiledColor> made = ProfiledColor::new_rgba(kOrange, other);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().is<errors::InvalidInput>()) << made.error().message();
    const Result<Components> to = srgb.to_rgb(c, other);
    ASSERT_FALSE(to);
    EXPECT_EQ(to.error().message(),
              "Internal error: ProfiledColor::to_rgb requires an RGB color representation");
  }
}

// A profile that maps to the connection space through a lookup table only: the plan needs a
// step that runs on the GPU alone.
TEST_F(ProfiledColorTest, LookupTableProfilesCannotBeEvaluatedOnTheCpu) {
  // The profile is built with only an A2B0 tag holding mft2 data, so the lookup table is its only
  // way to the connection space.
  testing::ProfileHeader header;
  header.data_color_space = "CMYK";
  std::vector<testing::Tag> tags(1);
  tags[0].signature = "A2B0";
  tags[0].data = testing::mft2_data();
  const ColorRepresentation cmyk = icc(
      ICCProfile::from_bytes(testing::make_profile(tags, header)).value(), PixelEncoding::Encoded);
  // Built with the plain constructor because new_rgba refuses this representation, as the last
  // check in this test shows.
  const ProfiledColor ink(cmyk, {0.1f, 0.2f, 0.3f, 0.4f});
  const Result<Components> xyz = ink.to_xyza(*context_);
  ASSERT_FALSE(xyz);
  EXPECT_EQ(xyz.error().message(), "Operation does not support CPU evaluation");
  const Result<ProfiledColor> rgb = ProfiledColor::new_rgba(kOrange, cmyk);
  ASSERT_FALSE(rgb);
  EXPECT_TRUE(rgb.error().is<errors::InvalidInput>()) << rgb.error().message();
}

// Every adjustment must return its result in OkLab, checked inside oklab_of. The expected values
// are derived from the colour's own OkLab value: brightness adds to L, saturation scales a and b,
// grayscale clears them, and the Gamma(2) curve squares L.
TEST_F(ProfiledColorTest, AdjustmentsWorkInTheirOwnRepresentation) {
  const Context& c = *context_;
  const ProfiledColor srgb = rgba(kOrange, icc(ICCProfile::s_rgb(), PixelEncoding::Encoded));
  const Components lab = srgb.to_oklaba(c).value();
  // Passes on a failed adjustment's error as a clone, so that case fails in expect_near with the
  // message. Otherwise it checks the profile's variant index against OkLab's and returns the raw
  // components.
  const auto oklab_of = [](const Result<ProfiledColor>& adjusted) -> Result<Components> {
    if (!adjusted) return std::unexpected(adjusted.error().clone());
    EXPECT_EQ(adjusted->color_representation().profile().index(),
              ColorProfile(ColorProfile::OkLab{}).index());
    return adjusted->components();
  };
  const struct {
    const char* what;
    Result<Components> actual;
    Components expected;
  } cases[] = {
      {"brightness 0: the colour in OkLab", oklab_of(srgb.brightness_adjust(c, 0.0f)), lab},
      {"brightness +0.1",
       oklab_of(srgb.brightness_adjust(c, 0.1f)),
       {lab[0] + 0.1f, lab[1], lab[2], lab[3]}},
      {"saturation 2",
       oklab_of(srgb.saturation_adjust(c, 2.0f)),
       {lab[0], 2 * lab[1], 2 * lab[2], lab[3]}},
      {"grayscale", oklab_of(srgb.grayscale(c)), {lab[0], 0, 0, lab[3]}},
      {"chroma offset",
       oklab_of(srgb.chroma_offset(c, Vector2f{0.02f, -0.03f})),
       {lab[0], lab[1] + 0.02f, lab[2] - 0.03f, lab[3]}},
      {"lightness curve x^2",
       oklab_of(srgb.lightness_curve(c, CurveType(Gamma(2.0f)))),
       {lab[0] * lab[0], lab[1], lab[2], lab[3]}},
      {"identity lightness curve", oklab_of(srgb.lightness_curve(c, CurveType::identity())), lab},
  };
  // A tight 1e-5 is enough because both sides come from the same lab value and the adjustments are
  // simple arithmetic on it.
  for (const auto& k : cases) expect_near(k.actual, k.expected, 1e-5f, k.what);
}

TEST_F(ProfiledColorTest, ExposureDoublesLinearRgbAndWhitePointKeepsD50) {
  const Context& c = *context_;
  const ProfiledColor linear =
      rgba({0.25f, 0.5f, 0.1f, 0.8f}, icc(ICCProfile::s_rgb(), PixelEncoding::Linear));
  // An exposure of 1 stop multiplies linear RGB by 2; alpha stays at 0.8.
  const Result<ProfiledColor> exposed = linear.exposure_adjust(c, 1.0f);
  ASSERT_TRUE(exposed) << exposed.error().message();
  EXPECT_EQ(exposed->color_representation().encoding(), PixelEncoding::Linear);
  expect_near(exposed->components(), {0.5f, 1.0f, 0.2f, 0.8f}, 1e-6f, "exposure +1");

  // A colour without an RGB profile of its own is exposed in linear sRGB.
  const ProfiledColor grey = ProfiledColor::new_oklaba({0.5f, 0.0f, 0.0f, 1.0f});
  const Result<ProfiledColor> grey_exposed = grey.exposure_adjust(c, 1.0f);
  ASSERT_TRUE(grey_exposed) << grey_exposed.error().message();
  // A non-null ICC profile shows that the OkLab grey was moved into an RGB profile before
  // exposure.
  EXPECT_NE(grey_exposed->color_representation().profile().icc(), nullptr);
  EXPECT_EQ(grey_exposed->color_representation().encoding(), PixelEncoding::Linear);
  const float grey_linear = 0.125f;  // L 0.5 cubed, the same in every channel
  expect_near(grey_exposed->components(), {2 * grey_linear, 2 * grey_linear, 2 * grey_linear, 1},
              2e-3f, "OkLab grey exposed");

  const ProfiledColor xyz = ProfiledColor::new_xyza({0.3f, 0.2f, 0.9f, 0.7f});
  for (float luminance : {1.0f, 0.25f}) {
    // Builds D50 from its chromaticity (0.34567, 0.35850): X = x·Y/y and Z = (1 − x − y)·Y/y, so a
    // luminance of 1 gives about (0.9642, 1, 0.8252). The components must stay unchanged at both
    // luminances, so only chromaticity decides the adaptation.
    const XYZ d50{0.34567f * luminance / 0.35850f, luminance, 0.295831f * luminance / 0.35850f};
    const Result<ProfiledColor> adapted = xyz.target_white(c, d50);
    ASSERT_TRUE(adapted) << adapted.error().message();
    expect_near(adapted->components(), xyz.components(), 1e-4f, "D50 to D50");
  }
}

}  // namespace
}  // namespace zanbrel
