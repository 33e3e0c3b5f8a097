// The colour-profile questions of colour conversion, profile equivalence and the profile hash.
#include "color/src/color_profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/src/lms.hpp"
#include "color/src/xyz.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/hash_bytes.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"

namespace zanbrel {
namespace {

using testing::make_profile;
using testing::Tag;

// Replaces only the exponent, so the tests can vary one number while the primaries and white stay
// those of PNG sRGB.
RGBColorSpace srgb_with_gamma(float gamma) {
  RGBColorSpace space = PNG_SRGB_COLOR_SPACE;
  space.gamma = gamma;
  return space;
}

ColorProfile icc(std::vector<uint8_t> bytes) {
  // Parses the builder's bytes into an ICC profile; every caller passes bytes that are expected to
  // parse.
  return ColorProfile(ICCProfile::from_bytes(std::move(bytes)).value());
}

// Colorant and white tags with the chromaticities of `space`, plus identity TRCs.
std::vector<Tag> colorant_tags(const RGBColorSpace& space) {
  // Each colorant and the white are written as the XYZ of their chromaticity. Callers add curves
  // by joining IDENTITY_TRCS with `with`.
  return {{"rXYZ", testing::xyz_data_of_chromaticity(space.red.x, space.red.y)},
          {"gXYZ", testing::xyz_data_of_chromaticity(space.green.x, space.green.y)},
          {"bXYZ", testing::xyz_data_of_chromaticity(space.blue.x, space.blue.y)},
          {"wtpt", testing::xyz_data_of_chromaticity(space.white.x, space.white.y)}};
}

std::vector<Tag> with(std::vector<Tag> tags, const std::vector<Tag>& more) {
  // The first list is taken by value and extended, so the caller's list is left as it was.
  tags.insert(tags.end(), more.begin(), more.end());
  return tags;
}

// curv tags with no entries, which ICC treats as the identity curve; that makes profiles built
// from them linear in the traits table.
const std::vector<Tag> IDENTITY_TRCS = {{"rTRC", testing::curv_data({})},
                                        {"gTRC", testing::curv_data({})},
                                        {"bTRC", testing::curv_data({})}};

SquareMatrix3 expect_matrix(const Result<std::optional<SquareMatrix3>>& m) {
  // Success and presence are reported as separate expectations. A zero matrix is returned on
  // failure so that later checks fail instead of dereferencing an empty result.
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message());
  EXPECT_TRUE(m && m->has_value()) << "matrix absent";
  return m && *m ? **m : SquareMatrix3{};
}

// Plain matrix-vector product, each row of m dotted with v.
std::array<float, 3> apply(const SquareMatrix3& m, std::array<float, 3> v) {
  std::array<float, 3> out{};
  for (size_t r = 0; r < 3; ++r) out[r] = m(r, 0) * v[0] + m(r, 1) * v[1] + m(r, 2) * v[2];
  return out;
}

// One row of the traits table; each field is compared with the answer of the matching ColorProfile
// query.
struct Traits {
  const char* name;
  ColorProfile profile;
  ColorProfileType type;
  bool encoded;
  bool linear_encoding;
  std::optional<bool> is_linear;  // nothing: the question fails
  bool can_make_linear_rgb;
};

TEST(ColorProfile, KindEncodingsAndLinearity) {
  // Gamma 1.00005 is reported linear and refuses encoded pixels, while 1.0002 is not linear, so
  // the linearity tolerance lies between the two. Unmanaged has type RGBA but cannot make linear
  // RGB. Only the gamma spaces, PNG sRGB and the RGB ICC profiles can.
  const Traits cases[] = {
      {"rgb gamma 1.00005", srgb_with_gamma(1.00005f), ColorProfileType::RGBA, false, true, true,
       true},
      {"rgb gamma 1.0002", srgb_with_gamma(1.0002f), ColorProfileType::RGBA, true, true, false,
       true},
      {"png srgb", ColorProfile::PNGSRGB{}, ColorProfileType::RGBA, true, true, false, true},
      {"oklab", ColorProfile::OkLab{}, ColorProfileType::OkLabA, true, false, true, false},
      {"xyz", ColorProfile::XYZ{}, ColorProfileType::XYZA, false, true, true, false},
      {"lms", ColorProfile::LMS{}, ColorProfileType::LMSA, false, true, true, false},
      {"unmanaged", ColorProfile::Unmanaged{}, ColorProfileType::RGBA, true, true, true, false},
      {"icc srgb", ICCProfile::s_rgb(), ColorProfileType::RGBA, true, true, false, true},
      {"icc acescg", ICCProfile::aces_cg(), ColorProfileType::RGBA, false, true, true, true},
      {"icc identity curves", icc(make_profile(IDENTITY_TRCS)), ColorProfileType::RGBA, false, true,
       true, true},
      {"icc gray", icc(make_profile({}, {.data_color_space = "GRAY"})), ColorProfileType::RGBA,
       // Without TRCs or a lookup table linearity is unknown: encoded values are refused.
       false, false, std::nullopt, false},
  };
  for (const Traits& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.profile.color_profile_type().value(), c.type);
    EXPECT_EQ(c.profile.supports_encoding(PixelEncoding::Encoded).value(), c.encoded);
    EXPECT_EQ(c.profile.supports_encoding(PixelEncoding::Linear).value(), c.linear_encoding);
    // Premultiplied alpha is expected to be supported exactly when linear values are.
    EXPECT_EQ(c.profile.supports_encoding(PixelEncoding::PremultipliedAlpha).value(),
              c.linear_encoding);
    const auto linear = c.profile.is_linear();
    // Turns the Result into an optional so that a failed is_linear compares equal to the table's
    // nullopt.
    EXPECT_EQ(linear ? std::optional(*linear) : std::nullopt, c.is_linear);
    EXPECT_EQ(c.profile.can_make_linear_rgb().value(), c.can_make_linear_rgb);
  }
}

TEST(ColorProfile, ErrorsOfTheIccProfilePassThrough) {
  // A profile with no tags cannot have its linearity decided. The message is compared word for
  // word, so any change to that text breaks this test.
  const ColorProfile no_curves = icc(make_profile({}));
  const auto linear = no_curves.is_linear();
  ASSERT_FALSE(linear.has_value());
  EXPECT_EQ(linear.error().message(),
            "Internal error: icc profile is linear not handled or this profile");

  // "Lab ", with its trailing space, is the four-byte ICC colour space signature; it is an
  // unsupported type rather than a parse failure.
  const auto lab = icc(make_profile({}, {.data_color_space = "Lab "})).color_profile_type();
  ASSERT_FALSE(lab.has_value());
  EXPECT_TRUE(lab.error().is<errors::UnsupportedICCColorProfileType>());
}

TEST(ColorProfile, LinearizeCurvesOfPowerLawSpaces) {
  struct Case {
    ColorProfile profile;
    float exponent;
  };
  // The linearizing exponent is the reciprocal of the encoding gamma: 0.5 gives exactly 2.
  // EXPECT_EQ needs the curve to hold exactly 1.0f / 0.45455f in single precision.
  for (const Case& c :
       {Case{srgb_with_gamma(0.5f), 2.0f}, Case{ColorProfile::PNGSRGB{}, 1.0f / 0.45455f}}) {
    const auto curves = c.profile.linearize_curves();
    ASSERT_TRUE(curves.has_value()) << curves.error().message();
    for (const CurveType& curve : *curves) {
      const Gamma* gamma = curve.get_if<Gamma>();
      ASSERT_NE(gamma, nullptr);
      EXPECT_EQ(gamma->gamma, c.exponent);
    }
  }
  // Shows that the PNG sRGB linearizing exponent is about 2.19998, not 2.2.
  EXPECT_NEAR(1.0f / 0.45455f, 2.19998f, 1e-5f);
}

TEST(ColorProfile, LinearizeCurvesOfIccProfiles) {
  const auto srgb = ColorProfile(ICCProfile::s_rgb()).linearize_curves();
  ASSERT_TRUE(srgb.has_value()) << srgb.error().message();
  // The built-in sRGB profile's curves all come back as monotone sampled curves.
  for (const CurveType& curve : *srgb) EXPECT_EQ(curve.kind(), CurveType::Kind::MonotoneSampled);

  // One profile mixes an empty curv, a para gamma and a one-entry curv. The results show that each
  // channel is converted on its own: both curv forms become sampled and the para tag stays
  // parametric.
  const auto mixed = icc(make_profile({{"rTRC", testing::curv_data({})},
                                       {"gTRC", testing::para_gamma_data(2.2)},
                                       {"bTRC", testing::curv_data({0x0233})}}))
                         .linearize_curves();
  ASSERT_TRUE(mixed.has_value()) << mixed.error().message();
  EXPECT_EQ((*mixed)[0].kind(), CurveType::Kind::MonotoneSampled);
  EXPECT_EQ((*mixed)[1].kind(), CurveType::Kind::Parametric);
  EXPECT_EQ((*mixed)[2].kind(), CurveType::Kind::MonotoneSampled);

  struct Failure {
    const char* name;
    std::vector<Tag> tags;
    const char* message;
  };
  // A missing TRC gives "cannot be made linear". A TRC tag that holds XYZ data gives the corrupted
  // message instead.
  const Failure failures[] = {
      {"no bTRC",
       {{"rTRC", testing::curv_data({})}, {"gTRC", testing::curv_data({})}},
       "ICC Profile cannot be made linear"},
      {"no rTRC",
       {{"gTRC", testing::curv_data({})}, {"bTRC", testing::curv_data({})}},
       "ICC Profile cannot be made linear"},
      {"rTRC of type XYZ",
       with({{"rTRC", testing::xyz_data(1, 1, 1)}}, {IDENTITY_TRCS[1], IDENTITY_TRCS[2]}),
       "ICC Profile corrupted"},
  };
  for (const Failure& f : failures) {
    const auto curves = icc(make_profile(f.tags)).linearize_curves();
    ASSERT_FALSE(curves.has_value()) << f.name;
    EXPECT_EQ(curves.error().message(), f.message) << f.name;
  }
}

TEST(ColorProfile, NonRgbProfilesRefuseRgbQuestions) {
  // Each of these kinds refuses every RGB curve and matrix question with an internal error.
  // lms_to_rgb_matrix passes the rgb-from-xyz error on unchanged, as the message shows.
  for (const ColorProfile& p :
       {ColorProfile(ColorProfile::OkLab{}), ColorProfile(ColorProfile::XYZ{}),
        ColorProfile(ColorProfile::LMS{}), ColorProfile(ColorProfile::Unmanaged{})}) {
    // The variant index names the failing kind in the trace.
    SCOPED_TRACE(p.index());
    const auto curves = p.linearize_curves();
    ASSERT_FALSE(curves.has_value());
    EXPECT_EQ(curves.error().message(),
              "Internal error: Tried to linearize curves on a non-linear color profile");
    const auto to_xyz = p.make_xyz_from_rgb_matrix();
    ASSERT_FALSE(to_xyz.has_value());
    EXPECT_EQ(to_xyz.error().message(),
              "Internal error: Tried to make xyz from rgb from a non-rgb color profile");
    const auto to_rgb = p.make_rgb_from_xyz_matrix();
    ASSERT_FALSE(to_rgb.has_value());
    EXPECT_EQ(to_rgb.error().message(),
              "Internal error: Tried to make rgb from xyz from a non-rgb color profile");
    const auto lms = LMS::lms_to_rgb_matrix(p);
    ASSERT_FALSE(lms.has_value());
    EXPECT_EQ(lms.error().message(),
              "Internal error: Tried to make rgb from xyz from a non-rgb color profile");
  }
}

// The 2e-4 tolerance allows for single-precision constants and for whites given as literal
// chromaticities.
TEST(ColorProfile, RgbToXyzMatrices) {
  // sRGB adapted to D50 by Bradford, as published.
  const float published[9] = {0.4360747f, 0.3850649f, 0.1430804f, 0.2225045f, 0.7168786f,
                              0.0606169f, 0.0139322f, 0.0971045f, 0.7141733f};
  const SquareMatrix3 m =
      expect_matrix(ColorProfile(ColorProfile::PNGSRGB{}).make_xyz_from_rgb_matrix());
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m.entries[i], published[i], 2e-4f) << "entry " << i;

  // White maps to the D50 white.
  const auto white = apply(m, {1.0f, 1.0f, 1.0f});
  // The D50 white is the chromaticity divided by y, the same form xyz_of produces: (0.34567 /
  // 0.35850, 1, 0.295831 / 0.35850).
  EXPECT_NEAR(white[0], 0.34567f / 0.35850f, 1e-5f);
  EXPECT_NEAR(white[1], 1.0f, 1e-5f);
  EXPECT_NEAR(white[2], 0.295831f / 0.35850f, 1e-5f);

  const SquareMatrix3 back =
      expect_matrix(ColorProfile(ColorProfile::PNGSRGB{}).make_rgb_from_xyz_matrix());
  // Applying back after m must give the identity to within 1e-5 per entry.
  const SquareMatrix3 round_trip = back.mul(m);
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(round_trip(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
  }

  // An ICC profile's matrix is its colorant columns.
  const SquareMatrix3 icc_m =
      expect_matrix(icc(make_profile({{"rXYZ", testing::xyz_data(0.5, 0.25, 0.125)},
                                      {"gXYZ", testing::xyz_data(0.25, 0.5, 0.0625)},
                                      {"bXYZ", testing::xyz_data(0.125, 0.25, 0.5)}}))
                        .make_xyz_from_rgb_matrix());
  // The colorant XYZs become columns without any adaptation. rXYZ (0.5, 0.25, 0.125) fills column
  // 0, so the first row reads the X values of red, green and blue: 0.5, 0.25, 0.125.
  EXPECT_EQ(icc_m,
            (SquareMatrix3{{0.5f, 0.25f, 0.125f, 0.25f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.5f}}));
}

TEST(ColorProfile, MatrixFailuresAndAbsence) {
  RGBColorSpace flat_red = PNG_SRGB_COLOR_SPACE;
  // A red with y = 0 becomes XYZ zero and leaves the primary matrix singular. dark_white instead
  // reaches the white.y == 0 check.
  flat_red.red.y = 0.0f;
  RGBColorSpace dark_white = PNG_SRGB_COLOR_SPACE;
  dark_white.white.y = 0.0f;
  // All three cases must fail in the xyz-to-rgb direction with the same message, whether the
  // failure comes from the primaries, the white or the colorants.
  for (const ColorProfile& p : {ColorProfile(flat_red), ColorProfile(dark_white),
                                // Colorants that are all zero: a matrix exists but has no inverse.
                                icc(make_profile({{"rXYZ", testing::xyz_data(0, 0, 0)},
                                                  {"gXYZ", testing::xyz_data(0, 0, 0)},
                                                  {"bXYZ", testing::xyz_data(0, 0, 0)}}))}) {
    const auto to_rgb = p.make_rgb_from_xyz_matrix();
    ASSERT_FALSE(to_rgb.has_value());
    EXPECT_EQ(to_rgb.error().message(), "Matrix is not invertible");
  }
  EXPECT_FALSE(ColorProfile(flat_red).make_xyz_from_rgb_matrix().has_value());
  EXPECT_FALSE(ColorProfile(dark_white).make_xyz_from_rgb_matrix().has_value());

  // Missing colorants: no matrix, which is not an error — except where one is required.
  const ColorProfile no_blue = icc(make_profile({{"rXYZ", testing::xyz_data(0.5, 0.25, 0.125)},
                                                 {"gXYZ", testing::xyz_data(0.25, 0.5, 0.0625)}}));
  // A missing bXYZ is not an error for the matrix questions; both directions return an empty
  // optional.
  EXPECT_EQ(no_blue.make_xyz_from_rgb_matrix().value(), std::nullopt);
  EXPECT_EQ(no_blue.make_rgb_from_xyz_matrix().value(), std::nullopt);
  // lms_to_rgb_matrix cannot go on without the matrix, so here absence becomes
  // CannotMakeRGBtoXYZMatrix.
  const auto lms = LMS::lms_to_rgb_matrix(no_blue);
  ASSERT_FALSE(lms.has_value());
  EXPECT_EQ(lms.error().message(), "Cannot make RGB to XYZ matrix");
}

// Equal cone responses are the D65 white, which is RGB white in sRGB.
TEST(ColorProfile, LmsToRgbMapsEqualConesToWhite) {
  const auto m = LMS::lms_to_rgb_matrix(ColorProfile(ColorProfile::PNGSRGB{}));
  ASSERT_TRUE(m.has_value()) << m.error().message();
  // LMS (1, 1, 1) should give 1 in each channel. The looser 2e-3 covers the single-precision chain
  // of LMS to XYZ, Bradford to D50 and the inverse sRGB matrix.
  for (float v : apply(*m, {1.0f, 1.0f, 1.0f})) EXPECT_NEAR(v, 1.0f, 2e-3f);
}

std::vector<uint8_t> with_id(std::vector<uint8_t> bytes, uint8_t first_id_byte) {
  // Byte 84 is the first of the ICC header's 16-byte profile ID; any non-zero value gives the
  // profile an ID.
  bytes[84] = first_id_byte;
  return bytes;
}

TEST(ColorProfile, AreColorsEffectivelySame) {
  const std::vector<Tag> srgb_tags = with(colorant_tags(PNG_SRGB_COLOR_SPACE), IDENTITY_TRCS);
  const auto base = make_profile(srgb_tags);
  auto other_intent = base;
  // In the ICC header, bytes 64..67 hold the rendering intent and bytes 44..47 the flags. Changing
  // their last bytes alters both and leaves the tags as they were.
  other_intent[67] = 3;
  other_intent[47] = 1;  // flags too
  auto other_content = base;
  // Flips the lowest bit of the final byte, which changes the content without touching the header.
  other_content.back() ^= 1;
  auto longer = base;
  // One extra zero byte changes only the length.
  longer.push_back(0);

  struct Case {
    const char* name;
    ColorProfile a;
    ColorProfile b;
    bool expected;
  };
  // The rows bracket the 0.01 tolerance of is_near with gamma gaps of 0.005 and 0.02. Unmanaged
  // never matches, not even itself. When both IDs are set they decide alone, even over different
  // content. With fewer than two IDs, the bytes decide apart from the ID, intent and flags.
  const Case cases[] = {
      {"gamma differs by 0.005", srgb_with_gamma(2.2f), srgb_with_gamma(2.205f), true},
      {"gamma differs by 0.02", srgb_with_gamma(2.2f), srgb_with_gamma(2.22f), false},
      {"rgb near png srgb", srgb_with_gamma(0.452f), ColorProfile::PNGSRGB{}, true},
      {"rgb far from png srgb", srgb_with_gamma(1.0f), ColorProfile::PNGSRGB{}, false},
      {"png srgb twice", ColorProfile::PNGSRGB{}, ColorProfile::PNGSRGB{}, true},
      {"oklab twice", ColorProfile::OkLab{}, ColorProfile::OkLab{}, true},
      {"xyz twice", ColorProfile::XYZ{}, ColorProfile::XYZ{}, true},
      {"lms twice", ColorProfile::LMS{}, ColorProfile::LMS{}, true},
      {"oklab and xyz", ColorProfile::OkLab{}, ColorProfile::XYZ{}, false},
      {"xyz and lms", ColorProfile::XYZ{}, ColorProfile::LMS{}, false},
      {"unmanaged twice", ColorProfile::Unmanaged{}, ColorProfile::Unmanaged{}, false},
      {"unmanaged and png srgb", ColorProfile::Unmanaged{}, ColorProfile::PNGSRGB{}, false},
      {"oklab and rgb", ColorProfile::OkLab{}, srgb_with_gamma(1.0f), false},
      {"icc with srgb colorants and png srgb", icc(base), ColorProfile::PNGSRGB{}, true},
      {"icc with srgb colorants and rgb", icc(base), srgb_with_gamma(1.0f), true},
      {"icc and oklab", icc(base), ColorProfile::OkLab{}, false},
      // Its D50-adapted green lies more than 0.01 from (0.30, 0.60).
      {"built-in icc srgb and png srgb", ICCProfile::s_rgb(), ColorProfile::PNGSRGB{}, false},
      {"zero ids, other intent and flags", icc(base), icc(other_intent), true},
      {"zero ids, other content", icc(base), icc(other_content), false},
      {"zero ids, other length", icc(base), icc(longer), false},
      {"one id set, same content", icc(base), icc(with_id(base, 7)), true},
      {"ids set and different", icc(with_id(base, 7)), icc(with_id(base, 8)), false},
      {"ids set and equal, content differs", icc(with_id(base, 7)), icc(with_id(other_content, 7)),
       true},
      {"built-in twice", ICCProfile::display_p3(), ICCProfile::display_p3(), true},
      {"two built-ins", ICCProfile::display_p3(), ICCProfile::bt_2020(), false},
  };
  for (const Case& c : cases) {
    // Both orders are checked, so the relation must be symmetric for every case.
    const auto ab = c.a.are_colors_effectively_same(c.b);
    const auto ba = c.b.are_colors_effectively_same(c.a);
    ASSERT_TRUE(ab.has_value() && ba.has_value()) << c.name;
    EXPECT_EQ(*ab, c.expected) << c.name;
    EXPECT_EQ(*ba, c.expected) << c.name << " (swapped)";
  }
}

TEST(ColorProfileHash, FixedProfilesFeedOnlyTheirNumber) {
  struct Case {
    ColorProfile profile;
    uint64_t number;
  };
  // Each fixed kind hashes only its variant number as a u64. The later tests show 0 for RGB and 1
  // for ICC.
  for (const Case& c : {Case{ColorProfile::PNGSRGB{}, 2}, Case{ColorProfile::OkLab{}, 3},
                        Case{ColorProfile::XYZ{}, 4}, Case{ColorProfile::LMS{}, 5},
                        Case{ColorProfile::Unmanaged{}, 6}}) {
    testing::HashBytes expected;
    expected.u64(c.number);
    EXPECT_EQ(testing::hash_of(c.profile), expected.digest128()) << c.number;
  }
  // The same value fed as eight raw bytes, low byte first, pins how u64 is written to the hasher.
  EXPECT_EQ(testing::hash_of(ColorProfile(ColorProfile::XYZ{})),
            testing::HashBytes{}.raw({0x04, 0, 0, 0, 0, 0, 0, 0}).digest128());
}

TEST(ColorProfileHash, RgbFeedsNineFloats) {
  testing::HashBytes expected;
  // RGB is the number 0, then the nine floats in the field order of RGBColorSpace::hash.
  expected.u64(0);
  for (float v : {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f, 0.45455f}) {
    expected.f32(v);
  }
  EXPECT_EQ(testing::hash_of(ColorProfile(PNG_SRGB_COLOR_SPACE)), expected.digest128());
}

TEST(ColorProfileHash, IccWithIdFeedsTheId) {
  const ICCProfile profile = ICCProfile::s_rgb();
  const auto id = profile.profile_id();
  testing::HashBytes expected;
  // An ICC profile with an ID hashes number 1, the ID's length of 16, then the ID bytes.
  expected.u64(1);
  expected.u64(16);
  expected.raw(id);
  EXPECT_EQ(testing::hash_of(ColorProfile(profile)), expected.digest128());

  // The ID stands for the content: equal IDs hash alike whatever the other bytes.
  const auto tags = with(colorant_tags(PNG_SRGB_COLOR_SPACE), IDENTITY_TRCS);
  auto changed = with_id(make_profile(tags), 9);
  const auto before = testing::hash_of(icc(changed));
  // Changing the content leaves the hash as it was, because only the ID is hashed.
  changed.back() ^= 1;
  EXPECT_EQ(testing::hash_of(icc(changed)), before);
}

// Profiles without an ID must not share a cache key: their content is hashed instead.
TEST(ColorProfileHash, IccWithoutIdFeedsItsBytes) {
  const auto bytes = make_profile(with(colorant_tags(PNG_SRGB_COLOR_SPACE), IDENTITY_TRCS));
  testing::HashBytes expected;
  expected.u64(1);
  // Without an ID: number 1, the byte length, then every byte, so any change in content changes
  // the key.
  expected.u64(bytes.size());
  expected.raw(bytes);
  EXPECT_EQ(testing::hash_of(icc(bytes)), expected.digest128());

  const auto p3_like = make_profile(
      with(colorant_tags(RGBColorSpace{
               {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}, 0.45455f}),
           IDENTITY_TRCS));
  // Other colorants give other bytes and therefore another hash.
  EXPECT_NE(testing::hash_of(icc(bytes)), testing::hash_of(icc(p3_like)));
}

}  // namespace
}  // namespace zanbrel
