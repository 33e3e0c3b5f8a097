// The colour-profile, pixel-encoding and colour-representation nodes, whose values Python cannot
// read back, checked form by form; and the white-point adjustment, whose XYZ input no Python
// node makes.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

#include "image_recipe/src/nodes/color_values.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

// Runs node graphs and unwraps their values; on failure each helper records a test failure and
// returns a fixed fallback so the caller's assertion still has something to compare.
class ColorValueNodes : public test::NodeRunTest {
 protected:
  // Falls back to Unmanaged when execution fails; a result that is not a profile ends the test
  // through value()'s exception.
  static ColorProfile profile_of(const Graph& graph) {
    Result<Type> value = execute(graph);
    EXPECT_TRUE(value) << error_text(value);
    if (!value) return ColorProfile::Unmanaged{};
    return value->as_color_profile().value();
  }
  // Copies the representation out of the pointer-like handle the value holds.
  static ColorRepresentation representation_of(const Graph& graph) {
    Result<Type> value = execute(graph);
    EXPECT_TRUE(value) << error_text(value);
    if (!value) return ColorRepresentation::srgb();
    return *value->as_color_representation().value().get();
  }
  // Compares ICC bytes by content; a profile without ICC data never matches.
  static bool same_bytes(const ColorProfile& profile, const ICCProfile& builtin) {
    if (!profile.icc()) return false;
    const std::span<const uint8_t> a = profile.icc()->bytes();
    const std::span<const uint8_t> b = builtin.bytes();
    return std::vector<uint8_t>(a.begin(), a.end()) == std::vector<uint8_t>(b.begin(), b.end());
  }
};

// Alternative indices of the profile's variant that the nodes are expected to give; form 1 carries
// ICC bytes, which the tests also compare with same_bytes.
constexpr size_t kIccForm = 1, kPngSrgbForm = 2, kOkLabForm = 3, kXyzForm = 4;

// The four ICC-backed profiles are compared byte for byte with the built-ins; the other three are
// checked by alternative only.
TEST_F(ColorValueNodes, ProfileNodesGiveTheirForm) {
  EXPECT_TRUE(same_bytes(profile_of(Graph::color_profile_s_r_g_b()), ICCProfile::s_rgb()));
  EXPECT_TRUE(same_bytes(profile_of(Graph::color_profile_p3()), ICCProfile::display_p3()));
  EXPECT_TRUE(same_bytes(profile_of(Graph::color_profile_b_t709()), ICCProfile::bt_709()));
  EXPECT_TRUE(same_bytes(profile_of(Graph::color_profile_a_c_e_scg()), ICCProfile::aces_cg()));
  EXPECT_EQ(profile_of(Graph::color_profile_p_n_g_s_r_g_b()).index(), kPngSrgbForm);
  EXPECT_EQ(profile_of(Graph::color_profile_ok_lab_a()).index(), kOkLabForm);
  EXPECT_EQ(profile_of(Graph::color_profile_x_y_z()).index(), kXyzForm);
}

// Each encoding node must yield exactly its PixelEncoding value.
TEST_F(ColorValueNodes, EncodingNodesGiveTheirByte) {
  const struct {
    Graph node;
    PixelEncoding expected;
  } cases[] = {{Graph::pixel_encoding_encoded(), PixelEncoding::Encoded},
               {Graph::pixel_encoding_linear(), PixelEncoding::Linear},
               {Graph::pixel_encoding_premultiplied_alpha(), PixelEncoding::PremultipliedAlpha}};
  for (const auto& c : cases) {
    Result<Type> value = execute(c.node);
    ASSERT_TRUE(value) << error_text(value);
    EXPECT_EQ(value->as<TypeKind::PixelEncoding>().value(), c.expected);
  }
}

// Each fixed representation pairs a profile form with an encoding: ACEScg and XYZ are linear,
// while sRGB, BT.2020 and OkLab are encoded.
TEST_F(ColorValueNodes, FixedRepresentationsPairProfileAndEncoding) {
  const struct {
    const char* what;
    Graph node;
    size_t form;
    PixelEncoding encoding;
  } cases[] = {
      {"sRGB", Graph::color_representation_s_r_g_b(), kIccForm, PixelEncoding::Encoded},
      {"ACEScg", Graph::color_representation_a_c_e_scg(), kIccForm, PixelEncoding::Linear},
      {"BT.2020", Graph::color_representation_r_g_b_b_t2020(), kIccForm, PixelEncoding::Encoded},
      {"XYZ", Graph::color_representation_x_y_z_a(), kXyzForm, PixelEncoding::Linear},
      {"OkLab", Graph::color_representation_ok_lab_a(), kOkLabForm, PixelEncoding::Encoded},
  };
  for (const auto& c : cases) {
    const ColorRepresentation r = representation_of(c.node);
    EXPECT_EQ(r.profile().index(), c.form) << c.what;
    EXPECT_EQ(r.encoding(), c.encoding) << c.what;
  }
  // For the three ICC-backed representations the bytes must also be the matching built-in profile.
  EXPECT_TRUE(same_bytes(representation_of(Graph::color_representation_s_r_g_b()).profile(),
                         ICCProfile::s_rgb()));
  EXPECT_TRUE(same_bytes(representation_of(Graph::color_representation_a_c_e_scg()).profile(),
                         ICCProfile::aces_cg()));
  EXPECT_TRUE(same_bytes(representation_of(Graph::color_representation_r_g_b_b_t2020()).profile(),
                         ICCProfile::bt_2020()));
}

TEST_F(ColorValueNodes, TargetWhiteAdaptsFromD50ByChromaticityOnly) {
  // The node is built with null inputs; run_on supplies the real colour and target white for each
  // call.
  const Graph node = Graph::profiled_color_target_white(Graph::null_value(), Graph::null_value());
  // Feeds an XYZA colour and a target white, returning the adapted colour or passing the error on.
  const auto adapted = [&](std::array<float, 4> xyza, XYZ white) -> Result<ProfiledColor> {
    Result<Type> value = run_on(node, {profiled_color_value(ProfiledColor::new_xyza(xyza)),
                                       Type::make<TypeKind::XYZ>(white)});
    if (!value) return std::unexpected(std::move(value.error()));
    return *value->as_profiled_color().value().get();
  };
  // D50 white with alpha 0.6, which must land on D65 white with alpha kept.
  const std::array<float, 4> d50_white = {0.9642f, 1.0f, 0.8249f, 0.6f};
  // Bradford carries the source white onto the target white exactly, whatever the target's
  // luminance.
  for (float luminance : {1.0f, 2.5f}) {
    // Both luminances share the D65 chromaticity and both must give Y of 1, so only the target's
    // chromaticity counts, as the test name says.
    const Result<ProfiledColor> to_d65 =
        adapted(d50_white, XYZ{0.95047f * luminance, luminance, 1.08883f * luminance});
    ASSERT_TRUE(to_d65) << to_d65.error().message();
    // The adapted colour stays in XYZ form.
    EXPECT_EQ(to_d65->color_representation().profile().index(), kXyzForm);
    const std::array<float, 4> expected = {0.95047f, 1.0f, 1.08883f, 0.6f};
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(to_d65->components()[i], expected[i], 2e-3f) << "component " << i;
  }
  // Adapting to D50 white itself must leave the colour, alpha included, within 1e-3 of its input.
  const Result<ProfiledColor> kept = adapted({0.3f, 0.2f, 0.9f, 1.0f}, XYZ{0.9642f, 1.0f, 0.8249f});
  ASSERT_TRUE(kept) << kept.error().message();
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(kept->components()[i], (std::array{0.3f, 0.2f, 0.9f, 1.0f})[i], 1e-3f);
}

}  // namespace
}  // namespace zanbrel
