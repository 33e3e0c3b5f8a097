// ICC lookup-table conversions: the stage order of both table kinds, the connection-space and
// illuminant handling, sample scaling, and every refusal with its text.
#include "image_recipe/src/image_recipe/icc_lut_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/tests/color_conversion_steps.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/cpu/profile_bytes_builder.hpp"

namespace zanbrel {
namespace {

using Words = std::vector<std::string>;

// Describes the test profile's header. `pcs` must hold four characters, because all four are
// copied raw into the header, so the trailing space matters. The default illuminant is the one the
// test cases call D50. When `readable_description` is false, the desc tag carries XYZ data in
// place of text, and refusal messages then name the profile `<unknown>`.
struct ProfileSpec {
  const char* pcs = "XYZ ";
  std::array<double, 3> illuminant{0.9642, 1.0, 0.8249};
  bool readable_description = true;
  std::string description = "Test \"CMYK\"";
};

// A CMYK profile whose header names the connection space and illuminant; the tables under test
// are handed over already parsed.
ICCProfile cmyk_profile(const ProfileSpec& spec = {}) {
  // The description bytes follow the text tag header directly. No terminator is appended, so the
  // tag's length alone bounds the text.
  std::vector<uint8_t> desc = testing::tag_header("text");
  desc.insert(desc.end(), spec.description.begin(), spec.description.end());
  // Replacing the whole tag, not just its text, makes the description unreadable as text.
  if (!spec.readable_description) desc = testing::xyz_data(1, 1, 1);
  testing::ProfileHeader header;
  header.data_color_space = "CMYK";
  std::vector<uint8_t> bytes = testing::make_profile({{"desc", desc}}, header);
  // Bytes 20 to 23 of the header are overwritten after the profile is built, so any four-character
  // connection space can be tried, including unsupported ones such as "Luv ".
  for (int i = 0; i < 4; ++i) bytes[20 + i] = uint8_t(spec.pcs[i]);
  std::vector<uint8_t> illuminant;
  // Each component goes in as s15Fixed16, four bytes each, so the twelve bytes copied at offset 68
  // replace the header illuminant.
  for (double v : spec.illuminant) testing::append_s15(illuminant, v);
  std::copy(illuminant.begin(), illuminant.end(), bytes.begin() + 68);
  auto profile = ICCProfile::from_bytes(std::move(bytes));
  EXPECT_TRUE(profile.has_value());
  return std::move(*profile);
}

// 4 in / 3 out, grid g, tables with three entries (0, 0x4000, 0xFFFF) so no curve is the
// identity, and g^4 * 3 table values unless `values` says otherwise.
Lut16 lut16(uint8_t grid = 9, std::optional<size_t> values = std::nullopt, uint8_t inputs = 4) {
  Lut16 t;
  t.input_channels = inputs;
  t.output_channels = 3;
  t.grid_points = grid;
  t.input_entries = 3;
  t.output_entries = 3;
  // Every channel gets the same three-entry table, so `input_tables` holds 3 * inputs values. The
  // short-curve case below cuts it to 9 to leave three channels.
  for (int c = 0; c < inputs; ++c) t.input_tables.insert(t.input_tables.end(), {0, 0x4000, 0xFFFF});
  for (int c = 0; c < 3; ++c) t.output_tables.insert(t.output_tables.end(), {0, 0x4000, 0xFFFF});
  // n = 3 * grid^inputs. With the defaults (grid 9, 4 inputs) that is 3 * 6561 = 19683. Passing
  // 19682 gives 6560 whole entries, and the leftover value is dropped.
  size_t n = 3;
  for (int i = 0; i < inputs; ++i) n *= grid;
  // Every table value is 0x8000, so every sample decodes to 32768 / 65535.
  t.clut.assign(values.value_or(n), 0x8000);
  return t;
}

CurveType gamma(float g) { return CurveType(Gamma(g)); }

// The `.value()` assumes the sRGB representation can always be created. Every conversion under
// test is planned onto this same starting chain.
ColorConversionChain device_chain() {
  return ColorConversionChain(
      ColorRepresentation::create(ICCProfile::s_rgb(), PixelEncoding::Encoded).value());
}

TEST(Lut16Conversion, PlansCurvesTheFourChannelTableCurvesAndTheConnectionSpace) {
  struct Case {
    const char* pcs;
    Words expected;
  };
  // The two connection spaces differ by a single "lab to xyz" step after the decoding matrix, and
  // both chains end labelled XYZ Linear.
  const Case cases[] = {
      {"Lab ", {"curves", "table 4", "curves", "matrix", "lab to xyz", "label XYZ Linear"}},
      {"XYZ ", {"curves", "table 4", "curves", "matrix", "label XYZ Linear"}},
  };
  for (const Case& c : cases) {
    auto chain = lut_16_conversion(device_chain(), lut16(), cmyk_profile({.pcs = c.pcs}));
    ASSERT_TRUE(chain) << c.pcs << chain.error().message();
    EXPECT_EQ(testing::step_words(*chain), c.expected) << c.pcs;
    EXPECT_EQ(chain->representation().profile().index(), 4u);

    const auto* input = chain->steps()[0].get_if<ColorConversionStep::Color>();
    const auto* curves = input->pass.get_if<ColorTransformerPass::RGBCurve>();
    ASSERT_NE(curves, nullptr);
    // The fourth device channel (K) runs through alpha's curve, not the identity.
    EXPECT_FALSE(curves->alpha.is_identity());
    // A grid of 9 over four inputs gives 9^4 = 6561 samples. The first sample is the 0x8000 table
    // value scaled by 1 / 65535.
    const auto* table = chain->steps()[1].get_if<ColorConversionStep::LookupTable4To3>();
    EXPECT_EQ(table->table->grid_size, 9u);
    EXPECT_EQ(table->table->sample_count, 6561u);
    EXPECT_FLOAT_EQ(table->table->samples[0][0], 32768.0f / 65535.0f);
    // The output curves cover three channels only, so alpha's curve stays the identity.
    const auto* output = chain->steps()[2].get_if<ColorConversionStep::Color>();
    EXPECT_TRUE(output->pass.get_if<ColorTransformerPass::RGBCurve>()->alpha.is_identity());
  }
}

TEST(Lut16Conversion, RefusesTablesItCannotRunWithTheirTexts) {
  Lut16 no_input_curves = lut16();
  no_input_curves.input_tables.resize(9);  // three channels' tables only
  Lut16 no_output_curves = lut16();
  // Six values leave output tables for two channels.
  no_output_curves.output_tables.resize(6);
  struct Case {
    std::string name;
    Lut16 table;
    ProfileSpec profile;
    std::string message;
  };
  // In "three inputs", grid 2 over 3 inputs gives 3 * 2^3 = 24 clut values, which the message
  // reports. The description's quotes appear escaped inside the quoted profile name.
  const Case cases[] = {
      {"one value short",
       lut16(9, 19682),
       {},
       "Internal error: Expected 6561 entries for 4-channel CLUT, got 6560"},
      {"three inputs",
       lut16(2, std::nullopt, 3),
       {},
       "Internal error: Only 4 input / 3 output Lut16 conversions are supported (profile: \"Test "
       "\\\"CMYK\\\"\", "
       "got 3 input / 3 output channels, 2 clut grid points, 24 clut values)"},
      // The profile's own text, escaped and cut.
      {"description with control characters",
       lut16(2, std::nullopt, 3),
       {.description = "A\x1b[2J\n\xc2\x9b" + std::string(2000, 'x')},
       "Internal error: Only 4 input / 3 output Lut16 conversions are supported (profile: "
       "\"A\\u{1b}[2J\\n\\u{9b}" +
           std::string(1000 - 18, 'x') +
           "... (1018 more characters cut)\", "
           "got 3 input / 3 output channels, 2 clut grid points, 24 clut values)"},
      {"unreadable description",
       lut16(2, std::nullopt, 3),
       {.readable_description = false},
       "Internal error: Only 4 input / 3 output Lut16 conversions are supported (profile: "
       "<unknown>, "
       "got 3 input / 3 output channels, 2 clut grid points, 24 clut values)"},
      {"three input curves",
       no_input_curves,
       {},
       "Internal error: Expected four Lut16 input curves"},
      {"two output curves",
       no_output_curves,
       {},
       "Internal error: Expected three Lut16 output curves"},
      {"Luv connection space",
       lut16(),
       {.pcs = "Luv "},
       "ICC Profile not supported: ExpectedXYZPCS"},
  };
  for (const Case& c : cases) {
    auto chain = lut_16_conversion(device_chain(), c.table, cmyk_profile(c.profile));
    ASSERT_FALSE(chain) << c.name;
    EXPECT_EQ(chain.error().message(), c.message) << c.name;
  }
}

LutAToB a_to_b_with_matrix(std::array<int32_t, 3> offsets) {
  LutAToB t;
  S15Fixed16Array m;
  // The values are s15Fixed16, so 65536 is 1.0 and 131072 is 2.0. The first nine values are the
  // 3x3 matrix in row order, and the last three are the offsets.
  m.values = {65536, 0, 0, 0, 131072, 0, 0, 0, 65536, offsets[0], offsets[1], offsets[2]};
  t.matrix = m;
  return t;
}

TEST(LutAToBConversion, PlansOnlyTheStagesTheTagHoldsInProcessingOrder) {
  LutAToB b_only;
  b_only.b_curves = {gamma(2.2f), gamma(2.2f), gamma(2.2f)};

  // Zero offsets are accepted; the refusal test shows that a nonzero offset is not.
  LutAToB all = a_to_b_with_matrix({0, 0, 0});
  all.a_curves = {gamma(1.8f), gamma(1.8f), gamma(1.8f)};
  all.m_curves = {gamma(0.5f), gamma(0.5f), gamma(0.5f)};
  all.b_curves = {gamma(2.2f), gamma(2.2f), gamma(2.2f)};
  // A grid of 2 over three inputs needs 8 entries of three values. The 24 bytes of 255 make each
  // sample 1.0, including samples[7] checked below.
  all.clut = LutAToBClut{2, std::vector<uint8_t>(24, 255)};

  struct Case {
    std::string name;
    LutAToB table;
    ProfileSpec profile;
    Words expected;
  };
  // The "every stage" words follow the A curves, clut, M curves, matrix, B curves order, with the
  // connection-space decoding matrix appended. The D65 and zero-Y illuminants add no step of their
  // own.
  const Case cases[] = {
      {"B curves only, D50", b_only, {}, {"curves", "matrix", "label XYZ Linear"}},
      {"every stage, zero offsets",
       all,
       {},
       {"curves", "table 3", "curves", "matrix", "curves", "matrix", "label XYZ Linear"}},
      {"B curves only, D65 illuminant",
       b_only,
       {.illuminant = {0.9505, 1.0, 1.089}},
       {"curves", "matrix", "label XYZ Linear"}},
      {"zero Y illuminant counts as D50",
       b_only,
       {.illuminant = {0.0, 0.0, 0.0}},
       {"curves", "matrix", "label XYZ Linear"}},
  };
  for (const Case& c : cases) {
    auto chain = lut_a_to_b_conversion(device_chain(), c.table, cmyk_profile(c.profile));
    ASSERT_TRUE(chain) << c.name << ": " << chain.error().message();
    EXPECT_EQ(testing::step_words(*chain), c.expected) << c.name;
  }

  auto planned = lut_a_to_b_conversion(device_chain(), all, cmyk_profile());
  ASSERT_TRUE(planned);
  const auto* table = planned->steps()[1].get_if<ColorConversionStep::LookupTable>();
  EXPECT_EQ(table->table->grid_size, 2u);
  // The sampled table carries no input representation of its own.
  EXPECT_FALSE(table->table->input_representation.has_value());
  EXPECT_EQ(table->table->samples[7], (ClutEntry{1.0f, 1.0f, 1.0f}));
  // The tag's matrix, embedded so that alpha passes through.
  const auto* matrix = planned->steps()[3]
                           .get_if<ColorConversionStep::Color>()
                           ->pass.get_if<ColorTransformerPass::LinearTransform>();
  EXPECT_FLOAT_EQ(matrix->matrix(1, 1), 2.0f);
  // The 3x3 is placed in a 4x4 whose alpha row and column are the identity, so alpha is neither
  // scaled nor mixed into colour.
  EXPECT_FLOAT_EQ(matrix->matrix(3, 3), 1.0f);
  EXPECT_FLOAT_EQ(matrix->matrix(3, 0), 0.0f);
  EXPECT_FLOAT_EQ(matrix->matrix(0, 3), 0.0f);
}

TEST(LutAToBConversion, D65IlluminantAdaptsWithBradfordToD50) {
  LutAToB b_only;
  // Gamma 1.0 curves plan no step, so the only matrix step must both decode the values and adapt
  // the illuminant.
  b_only.b_curves = {gamma(1.0f), gamma(1.0f), gamma(1.0f)};  // identity: no curve step
  auto chain = lut_a_to_b_conversion(device_chain(), b_only,
                                     cmyk_profile({.illuminant = {0.9505, 1.0, 1.089}}));
  ASSERT_TRUE(chain) << chain.error().message();
  ASSERT_EQ(testing::step_words(*chain), (Words{"matrix", "label XYZ Linear"}));
  // The D65 white itself, as the tables encode it (1.0 is 0x8000), must land on the D50 white.
  const float unit = 32768.0f / 65535.0f;
  // Decoding multiplies by 65535 / 32768, which turns these inputs back into the D65 white. The
  // single matrix must then carry that white to D50 while alpha 0.5 passes through unchanged.
  auto white = chain->cpu_evaluate(RGBA{0.9505f * unit, 1.0f * unit, 1.089f * unit, 0.5f});
  ASSERT_TRUE(white) << white.error().message();
  EXPECT_NEAR(white->r, 0.9642f, 2e-3);
  EXPECT_NEAR(white->g, 1.0f, 2e-3);
  EXPECT_NEAR(white->b, 0.8249f, 2e-3);
  EXPECT_EQ(white->a, 0.5f);
}

// The tables end in the connection space's 16-bit encoding, read as value / 65535: XYZ is
// u1Fixed15 (1.0 at 0x8000) for both table kinds; the Lab of lut16Type is the legacy encoding
// (L = 100 at 0xFF00, a = b = 0 at 0x8000), which the Lab decoding takes rescaled to L = 100 at
// 0xFFFF and a = b = 0 at 128 / 255.
TEST(LutConversion, TableOutputsDecodeFromTheSixteenBitConnectionSpaceEncodings) {
  LutAToB identity_b;
  identity_b.b_curves = {gamma(1.0f), gamma(1.0f), gamma(1.0f)};
  auto lut16_xyz = lut_16_conversion(device_chain(), lut16(2), cmyk_profile({.pcs = "XYZ "}));
  auto lut16_lab = lut_16_conversion(device_chain(), lut16(2), cmyk_profile({.pcs = "Lab "}));
  auto a_to_b_xyz = lut_a_to_b_conversion(device_chain(), identity_b, cmyk_profile());
  ASSERT_TRUE(lut16_xyz && lut16_lab && a_to_b_xyz);
  struct Case {
    std::string name;
    const ColorConversionChain* chain;
    size_t decoding_step;
    std::array<uint16_t, 3> encoded;
    RGBA decoded;
  };
  // 128 / 255 equals 32768 / 65280, which is the Lab zero after rescaling.
  const float lab_zero = 128.0f / 255.0f;
  // For Lab, every channel is scaled by 65535 / 65280. So 0xFF00 gives 1.0, 0x7F80 (32640) gives
  // 0.5, 0x8000 gives 128 / 255, and 0xFFFF gives 65535 / 65280 = 1.0039062. For XYZ, 0xFFFF gives
  // 65535 / 32768, just under 2.
  const Case cases[] = {
      {"lut16 XYZ one", &*lut16_xyz, 3, {0x8000, 0x8000, 0x8000}, {1.0f, 1.0f, 1.0f, 1.0f}},
      {"lut16 XYZ largest", &*lut16_xyz, 3, {0xFFFF, 0, 0x4000}, {65535.0f / 32768, 0, 0.5f, 1}},
      {"lut16 Lab white", &*lut16_lab, 3, {0xFF00, 0x8000, 0x8000}, {1, lab_zero, lab_zero, 1}},
      {"lut16 Lab a, b extremes", &*lut16_lab, 3, {0x7F80, 0, 0xFFFF}, {0.5f, 0, 1.0039062f, 1}},
      {"lutAToB XYZ one", &*a_to_b_xyz, 0, {0x8000, 0x8000, 0x8000}, {1.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    // In lut16 the decoding matrix sits at index 3, after curves, table and curves. Identity B
    // curves plan no step, so in lutAToB it sits at index 0.
    ASSERT_EQ(testing::step_words(*c.chain)[c.decoding_step], "matrix") << c.name;
    const auto* pass = c.chain->steps()[c.decoding_step].get_if<ColorConversionStep::Color>();
    const RGBA encoded{float(c.encoded[0]) / 65535.0f, float(c.encoded[1]) / 65535.0f,
                       float(c.encoded[2]) / 65535.0f, 1.0f};
    // Only that one pass is evaluated on the CPU. The full lut16 chain holds a lookup table and
    // refuses CPU evaluation, as the last test shows.
    const auto got = pass->pass.cpu_evaluate(encoded);
    ASSERT_TRUE(got) << c.name;
    EXPECT_NEAR(got->r, c.decoded.r, 1e-6f) << c.name;
    EXPECT_NEAR(got->g, c.decoded.g, 1e-6f) << c.name;
    EXPECT_NEAR(got->b, c.decoded.b, 1e-6f) << c.name;
  }
}

TEST(LutAToBConversion, RefusesWhatItCannotRun) {
  LutAToB two_curves;
  two_curves.m_curves = {gamma(2.0f), gamma(2.0f)};
  LutAToB four_a_curves;
  four_a_curves.a_curves = {gamma(2.0f), gamma(2.0f), gamma(2.0f), gamma(2.0f)};
  LutAToB short_table;
  // A grid of 3 needs 3^3 = 27 entries; 26 * 3 sixteen-bit values give 26.
  short_table.clut = LutAToBClut{3, std::vector<uint16_t>(26 * 3, 0)};
  LutAToB long_table;
  // A grid of 2 needs 8 entries; 27 eight-bit values give 9. Too many is refused as well as too
  // few.
  long_table.clut = LutAToBClut{2, std::vector<uint8_t>(9 * 3, 0)};
  struct Case {
    std::string name;
    LutAToB table;
    ProfileSpec profile;
    std::string message;
  };
  const Case cases[] = {
      {"Lab connection space",
       LutAToB{},
       {.pcs = "Lab "},
       "ICC Profile not supported: ExpectedXYZPCS"},
      {"two M curves", two_curves, {}, "ICC Profile not supported: Only3Input3OutputAToBSupported"},
      {"four A curves",
       four_a_curves,
       {},
       "ICC Profile not supported: Only3Input3OutputAToBSupported"},
      // 0.001 is 66 in s15Fixed16.
      {"offset of 0.001",
       a_to_b_with_matrix({0, 66, 0}),
       {},
       "ICC Profile not supported: LutAToBTransformOffsetNotHandled"},
      // The upload would size its texture from the grid alone and read past the samples.
      {"table one grid point short",
       short_table,
       {},
       "Internal error: Expected 27 entries for 3-channel CLUT, got 26"},
      {"table one grid point long",
       long_table,
       {},
       "Internal error: Expected 8 entries for 3-channel CLUT, got 9"},
  };
  for (const Case& c : cases) {
    auto chain = lut_a_to_b_conversion(device_chain(), c.table, cmyk_profile(c.profile));
    ASSERT_FALSE(chain) << c.name;
    EXPECT_EQ(chain.error().message(), c.message) << c.name;
  }
}

TEST(ClutSamples, ValuesScaleToOneAndARemainderIsDropped) {
  // Five values make one whole entry of three. The remaining 255 and 7 are dropped. 51 / 255 gives
  // 0.2.
  const std::vector<uint8_t> bytes = {255, 0, 51, 255, 7};
  const auto eight = clut_samples(std::span<const uint8_t>(bytes));
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(eight[0], (ClutEntry{1.0f, 0.0f, 0.2f}));
  const std::vector<uint16_t> words = {65535, 32768, 0};
  // Sixteen-bit values divide by 65535, so 32768 does not come out as exactly 0.5.
  const auto sixteen = clut_samples(std::span<const uint16_t>(words));
  ASSERT_EQ(sixteen.size(), 1u);
  EXPECT_EQ(sixteen[0][0], 1.0f);
  EXPECT_EQ(sixteen[0][1], 32768.0f / 65535.0f);
}

TEST(LutConversion, EveryPlanningTakesFreshTableIdentities) {
  auto first = lut_16_conversion(device_chain(), lut16(2), cmyk_profile());
  auto second = lut_16_conversion(device_chain(), lut16(2), cmyk_profile());
  ASSERT_TRUE(first && second);
  // Identical inputs planned twice still give different table ids, so two plannings never share an
  // id.
  EXPECT_NE(first->steps()[1].get_if<ColorConversionStep::LookupTable4To3>()->table->id,
            second->steps()[1].get_if<ColorConversionStep::LookupTable4To3>()->table->id);
  // Lookup tables run only on the GPU.
  const auto cpu = first->cpu_evaluate(RGBA{0.1f, 0.2f, 0.3f, 0.4f});
  ASSERT_FALSE(cpu);
  // The refusal is of its own kind, distinct from an error in the colour maths.
  EXPECT_TRUE(cpu.error().is<errors::OpDoesNotSupportCPUEvaluation>());
}

}  // namespace
}  // namespace zanbrel
