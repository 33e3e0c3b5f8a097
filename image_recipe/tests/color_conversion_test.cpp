// Colour-conversion planning: the step lists between every pair of colour models and encodings,
// the values one colour takes through them on the CPU, the ICC lookup-table route, and the
// refusals (including profiles that would send planning round in a circle).
#include "image_recipe/src/image_recipe/color_conversion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/tests/color_conversion_steps.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"

namespace zanbrel {
namespace {

using Words = std::vector<std::string>;

// For pairings the tests expect to be accepted. A refusal is recorded as a failed expectation that
// carries the error's message.
ColorRepresentation rep(ColorProfile profile, PixelEncoding encoding) {
  auto made = ColorRepresentation::create(std::move(profile), encoding);
  EXPECT_TRUE(made) << made.error().message();
  return std::move(*made);
}

// A custom RGB space that is not PNG sRGB. Plans between it and sRGB therefore take the XYZ hop,
// and it accepts Encoded and PremultipliedAlpha as well as Linear.
const RGBColorSpace kWideGamut{
    {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.3127f, 0.329f}, 0.5f};

// The data colour space is a four-character header signature, hence the trailing space in "RGB ".
// The tests pass "CMYK" to build profiles whose only tag is a four-input lookup table.
ICCProfile icc_from(const std::vector<testing::Tag>& tags, const char* data_space = "RGB ") {
  testing::ProfileHeader header;
  header.data_color_space = data_space;
  auto profile = ICCProfile::from_bytes(testing::make_profile(tags, header));
  EXPECT_TRUE(profile) << profile.error().message();
  return std::move(*profile);
}

// A lut8Type (mft1) body: 4 inputs, 3 outputs, grid 2.
std::vector<uint8_t> mft1_data() {
  std::vector<uint8_t> out = testing::tag_header("mft1");
  for (uint8_t v : {4, 3, 2, 0}) out.push_back(v);  // see testing::mft2_data
  // i % 4 == 0 is true for i = 0, 4 and 8 of the nine values, so the row-major 3x3 matrix is the
  // identity.
  for (int i = 0; i < 9; ++i) testing::append_s15(out, i % 4 == 0 ? 1.0 : 0.0);
  // The sizes are input tables of 256 entries for each of the 4 inputs, a grid of 2^4 = 16 points
  // with 3 outputs each, and output tables of 256 entries for each of the 3 outputs. Every entry
  // is filled with 0x80.
  out.insert(out.end(), 256 * 4 + 16 * 3 + 256 * 3, 0x80);
  return out;
}

// Display P3 colorants (adapted to D50), optionally with the three tone curves. Without them
// the profile carries a lookup table, as such profiles must to hold encoded values.
ICCProfile rgb_icc(bool colorants, bool curves) {
  std::vector<testing::Tag> tags;
  if (colorants) {
    tags.push_back({"rXYZ", testing::xyz_data(0.5151, 0.2412, -0.0011)});
    tags.push_back({"gXYZ", testing::xyz_data(0.2920, 0.6922, 0.0419)});
    tags.push_back({"bXYZ", testing::xyz_data(0.1571, 0.0666, 0.7841)});
  }
  if (curves) {
    for (const char* sig : {"rTRC", "gTRC", "bTRC"})
      tags.push_back({sig, testing::para_gamma_data(2.2)});
  } else {
    // With no tone curves, the lut16 A2B0 table takes their place.
    tags.push_back({"A2B0", testing::mft2_data()});
  }
  return icc_from(tags);
}

TEST(ColorConversionPlan, StepListsBetweenModelsAndEncodings) {
  const auto srgb = ColorProfile(ColorProfile::PNGSRGB{});
  // Whether the built-in ICC sRGB counts as the same colours as PNG sRGB decides the tail of the
  // OkLab-to-sRGB plan. If it does, the working ICC linear result is only relabelled. If it does
  // not, one more pair of matrices is needed, with XYZ between them.
  const bool icc_srgb_is_png_srgb =
      ColorProfile(ICCProfile::s_rgb()).are_colors_effectively_same(srgb).value();
  // OkLab has no curves, so its plan first lands in the working ICC profile as linear (see the
  // next test), and then moves on toward sRGB.
  Words oklab_to_srgb = {"matrix", "cube", "matrix", "label ICC Linear"};
  if (icc_srgb_is_png_srgb) {
    oklab_to_srgb.push_back("label PNG sRGB Linear");
  } else {
    oklab_to_srgb.insert(oklab_to_srgb.end(),
                         {"matrix", "label XYZ Linear", "matrix", "label PNG sRGB Linear"});
  }
  // Both branches end by putting the encoding back on the linear PNG sRGB values.
  oklab_to_srgb.insert(oklab_to_srgb.end(), {"inverse curves", "label PNG sRGB Encoded"});

  struct Case {
    std::string name;
    ColorRepresentation source;
    ColorRepresentation target;
    Words expected;
  };
  // An empty list means no steps at all: that holds for XYZ, LMS and OkLab to themselves. sRGB to
  // itself still gets a label step. The CMYK case lists no label, because its matrix goes straight
  // to XYZ after the table and curves.
  const Case cases[] = {
      {"XYZ to itself", ColorRepresentation::xyza(), ColorRepresentation::xyza(), {}},
      {"LMS to itself", ColorRepresentation::lmsa(), ColorRepresentation::lmsa(), {}},
      {"OkLab to itself", ColorRepresentation::oklaba(), ColorRepresentation::oklaba(), {}},
      {"sRGB to itself is relabelled",
       ColorRepresentation::srgb(),
       ColorRepresentation::srgb(),
       {"label PNG sRGB Encoded"}},
      {"sRGB encoded to linear",
       ColorRepresentation::srgb(),
       rep(srgb, PixelEncoding::Linear),
       {"label PNG sRGB Encoded", "curves", "label PNG sRGB Linear"}},
      {"RGB premultiplied to encoded",
       rep(kWideGamut, PixelEncoding::PremultipliedAlpha),
       rep(kWideGamut, PixelEncoding::Encoded),
       {"label RGB Premultiplied", "unpremultiply", "label RGB Linear", "inverse curves",
        "label RGB Encoded"}},
      {"RGB encoded to premultiplied",
       rep(kWideGamut, PixelEncoding::Encoded),
       rep(kWideGamut, PixelEncoding::PremultipliedAlpha),
       {"label RGB Encoded", "curves", "label RGB Linear", "premultiply",
        "label RGB Premultiplied"}},
      {"sRGB to OkLab",
       ColorRepresentation::srgb(),
       ColorRepresentation::oklaba(),
       {"curves", "label PNG sRGB Linear", "matrix", "label XYZ Linear", "matrix",
        "label LMS Linear", "cube root", "matrix", "label OkLab Encoded"}},
      {"OkLab to sRGB", ColorRepresentation::oklaba(), ColorRepresentation::srgb(), oklab_to_srgb},
      {"sRGB to a wide gamut goes through XYZ",
       ColorRepresentation::srgb(),
       rep(kWideGamut, PixelEncoding::Linear),
       {"curves", "label PNG sRGB Linear", "matrix", "label XYZ Linear", "matrix",
        "label RGB Linear"}},
      {"XYZ to sRGB",
       ColorRepresentation::xyza(),
       ColorRepresentation::srgb(),
       {"matrix", "label PNG sRGB Linear", "label PNG sRGB Linear", "inverse curves",
        "label PNG sRGB Encoded"}},
      {"LMS to XYZ",
       ColorRepresentation::lmsa(),
       ColorRepresentation::xyza(),
       {"matrix", "label XYZ Linear"}},
      {"OkLab to LMS",
       ColorRepresentation::oklaba(),
       ColorRepresentation::lmsa(),
       {"matrix", "cube", "label LMS Linear"}},
      {"OkLab to XYZ",
       ColorRepresentation::oklaba(),
       ColorRepresentation::xyza(),
       {"matrix", "cube", "label LMS Linear", "matrix", "label XYZ Linear"}},
      {"LMS to OkLab",
       ColorRepresentation::lmsa(),
       ColorRepresentation::oklaba(),
       {"cube root", "matrix", "label OkLab Encoded"}},
      {"unmanaged target is only relabelled",
       rep(srgb, PixelEncoding::Linear),
       rep(ColorProfile::Unmanaged{}, PixelEncoding::Encoded),
       {"label Unmanaged Linear", "label Unmanaged Encoded"}},
      {"ICC with curves and colorants to XYZ",
       rep(rgb_icc(true, true), PixelEncoding::Encoded),
       ColorRepresentation::xyza(),
       {"curves", "label ICC Linear", "matrix", "label XYZ Linear"}},
      {"CMYK through its lut16 table",
       rep(icc_from({{"A2B0", testing::mft2_data()}}, "CMYK"), PixelEncoding::Encoded),
       ColorRepresentation::xyza(),
       {"curves", "table 4", "curves", "matrix", "label XYZ Linear"}},
  };
  for (const Case& c : cases) {
    // Each plan starts from a chain that holds only the source representation.
    auto planned = color_convert_if_needed(ColorConversionChain(c.source), c.target);
    ASSERT_TRUE(planned) << c.name << ": " << planned.error().message();
    EXPECT_EQ(testing::step_words(*planned), c.expected) << c.name;
    // The target's encoding must be reached even when the plan's final profile object differs from
    // the target's.
    EXPECT_EQ(planned->representation().encoding(), c.target.encoding()) << c.name;
  }
}

// OkLab has no tone curves to undo, so linearising has to move it into a profile that has them.
// The result must be byte-equal to the built-in ICC sRGB.
TEST(ColorConversionPlan, LinearisingWhatHasNoCurvesLandsInTheWorkingProfile) {
  auto linear = convert_to_linear_if_needed(ColorConversionChain(ColorRepresentation::oklaba()));
  ASSERT_TRUE(linear) << linear.error().message();
  // icc() is null for any profile that is not ICC, so this guards the dereference below.
  ASSERT_NE(linear->representation().profile().icc(), nullptr);
  EXPECT_EQ(linear->representation().profile().icc()->write_to_bytes(),
            ICCProfile::s_rgb().write_to_bytes());
  EXPECT_EQ(linear->representation().encoding(), PixelEncoding::Linear);
}

TEST(ColorConversionPlan, RefusalsCarryTheirTexts) {
  // The same CMYK profile that the plan test accepts as a source. Here it is refused as a target.
  const ICCProfile cmyk = icc_from({{"A2B0", testing::mft2_data()}}, "CMYK");
  struct Case {
    std::string name;
    ColorRepresentation source;
    ColorRepresentation target;
    std::string message;
  };
  const Case cases[] = {
      {"CMYK target", ColorRepresentation::srgb(), rep(cmyk, PixelEncoding::Encoded),
       "Internal error: Cannot convert to CMYK"},
      {"output ICC without colorants", ColorRepresentation::xyza(),
       rep(rgb_icc(false, true), PixelEncoding::Linear),
       "Internal error: output color profile must be linear transformable to rgb"},
      {"CMYK with a lut8 table",
       rep(icc_from({{"A2B0", mft1_data()}}, "CMYK"), PixelEncoding::Encoded),
       ColorRepresentation::xyza(), "Internal error: Not yet handling lut 8 conversions"},
      // Colorants without tone curves: linearising would go to the working profile and come
      // straight back; planning must stop with an error instead of recursing without end.
      {"colorants without curves, to XYZ", rep(rgb_icc(true, false), PixelEncoding::Encoded),
       ColorRepresentation::xyza(),
       "Internal error: cannot linearise a color profile that has colorant tags but no tone "
       "curves"},
      {"colorants without curves, to OkLab", rep(rgb_icc(true, false), PixelEncoding::Encoded),
       ColorRepresentation::oklaba(),
       "Internal error: cannot linearise a color profile that has colorant tags but no tone "
       "curves"},
      {"colorants without curves, to sRGB", rep(rgb_icc(true, false), PixelEncoding::Encoded),
       ColorRepresentation::srgb(),
       "Internal error: cannot linearise a color profile that has colorant tags but no tone "
       "curves"},
  };
  // Each case must fail with exactly the given text, not just with some error.
  for (const Case& c : cases) {
    auto planned = color_convert_if_needed(ColorConversionChain(c.source), c.target);
    ASSERT_FALSE(planned) << c.name;
    EXPECT_EQ(planned.error().message(), c.message) << c.name;
  }
}

TEST(ColorConversionPlan, ColoursComeOutRightOnTheCpu) {
  const auto srgb = ColorProfile(ColorProfile::PNGSRGB{});
  struct Case {
    std::string name;
    ColorRepresentation source;
    ColorRepresentation target;
    RGBA in;
    RGBA out;
    float tolerance;
  };
  // sRGB white (1,1,1) comes out as the D50 white point. That white point in turn maps to OkLab
  // (1,0,0), and black stays at zero both ways.
  const Case cases[] = {
      {"sRGB white to the D50 white",
       ColorRepresentation::srgb(),
       ColorRepresentation::xyza(),
       {1, 1, 1, 0.5f},
       {0.9642f, 1.0f, 0.8249f, 0.5f},
       2e-3f},
      {"D50 white is OkLab white",
       ColorRepresentation::xyza(),
       ColorRepresentation::oklaba(),
       {0.9642f, 1.0f, 0.8249f, 0.25f},
       {1.0f, 0.0f, 0.0f, 0.25f},
       2e-3f},
      {"OkLab black is sRGB black",
       ColorRepresentation::oklaba(),
       ColorRepresentation::srgb(),
       {0, 0, 0, 1},
       {0, 0, 0, 1},
       1e-5f},
      {"premultiplying halves linear values",
       ColorRepresentation::srgb(),
       rep(srgb, PixelEncoding::PremultipliedAlpha),
       {1.0f, 0.0f, 1.0f, 0.5f},
       {0.5f, 0.0f, 0.5f, 0.5f},
       1e-6f},
  };
  for (const Case& c : cases) {
    auto planned = color_convert_if_needed(ColorConversionChain(c.source), c.target);
    ASSERT_TRUE(planned) << c.name << ": " << planned.error().message();
    auto out = planned->cpu_evaluate(c.in);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message();
    EXPECT_NEAR(out->r, c.out.r, c.tolerance) << c.name;
    EXPECT_NEAR(out->g, c.out.g, c.tolerance) << c.name;
    EXPECT_NEAR(out->b, c.out.b, c.tolerance) << c.name;
    // Alpha is compared exactly, so no step may round it or rescale it, premultiplying included.
    EXPECT_EQ(out->a, c.out.a) << c.name << ": alpha must pass unchanged";
  }
}

// The loop goes there through OkLab, XYZ, LMS and the custom RGB space, then back to sRGB. Each
// colour channel must return within 1e-3.
TEST(ColorConversionPlan, RoundTripsReturnTheStartingColour) {
  const RGBA colour{0.8f, 0.3f, 0.1f, 0.7f};
  for (const ColorRepresentation& via :
       {ColorRepresentation::oklaba(), ColorRepresentation::xyza(), ColorRepresentation::lmsa(),
        rep(kWideGamut, PixelEncoding::Encoded)}) {
    auto there = color_convert_if_needed(ColorConversionChain(ColorRepresentation::srgb()), via);
    ASSERT_TRUE(there) << there.error().message();
    // The forward chain is moved on and extended, so one evaluation runs the steps both ways.
    auto back = color_convert_if_needed(std::move(*there), ColorRepresentation::srgb());
    ASSERT_TRUE(back) << back.error().message();
    auto out = back->cpu_evaluate(colour);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_NEAR(out->r, colour.r, 1e-3f) << testing::profile_word(via.profile());
    EXPECT_NEAR(out->g, colour.g, 1e-3f) << testing::profile_word(via.profile());
    EXPECT_NEAR(out->b, colour.b, 1e-3f) << testing::profile_word(via.profile());
    EXPECT_EQ(out->a, colour.a);
  }
}

}  // namespace
}  // namespace zanbrel
