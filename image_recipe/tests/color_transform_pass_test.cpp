// Colour-transform steps: labels, the WGSL body each contributes, input counts and hashing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_pass.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;

// Checks each colour-transform step kind for its label, the WGSL body it writes for a given step
// number, the number of shader inputs it binds, and the bytes hash_slice feeds the Hasher. The
// step number is spliced into uniform and function names, so several steps of one kind can share a
// module. Hashing writes a per-kind index as u64 and then the step's data. Every tested difference
// must change the digest: signed zeros, step order, curve direction, and where text sits between
// body and helpers. Copies must hash alike.
SquareMatrix4 counting_matrix() {
  SquareMatrix4 m;
  for (size_t i = 0; i < 16; ++i) m.entries[i] = static_cast<float>(i) + 0.5f;
  return m;
}

// Two fixed inputs whose hash is a recognisable marker.
struct FakeInputs final : CustomPassInputs {
  // Matches the count of 2 expected for a custom step with these inputs; that count goes into the
  // custom step's hash as a u64, ahead of the inputs' own hash.
  size_t count() const override { return 2; }
  void hash(Hasher& h) const override { h.write_u32(0xC0FFEEu); }
  bool has_vector4f_array() const override { return false; }
};

// Red and blue are gamma curves and green and alpha are identity; the flag selects forward or
// inverse.
Pass curves(bool forward) {
  return Pass::RGBCurve{Gamma(2.2f), CurveType::identity(), Gamma(1.8f), CurveType::identity(),
                        forward};
}

// Writing the length first makes the number of steps part of the digest.
uint64_t digest(const std::vector<Pass>& passes) {
  Hasher h;
  h.write_usize(passes.size());
  Pass::hash_slice(passes, h);
  return h.digest64();
}

struct BodyCase {
  const char* name;
  Pass pass;
  // Step number, used as the suffix of the uniform and function names in the body.
  uint32_t number;
  const char* label;
  std::string body;
};

TEST(ColorTransformPass, LabelsAndBodies) {
  // A custom body comes back exactly as written, without its helpers. The linear body adds columns
  // in a fixed left-to-right order, like the CPU path. Wherever a matrix weight is zero, select
  // puts 0 in that component, so an infinite or NaN channel with zero weight gives 0, not NaN. The
  // unpremultiply body uses the CPU path's 1e-6 threshold, and curve bodies run alpha through its
  // curve too.
  const std::vector<BodyCase> cases = {
      {"custom", Pass::Custom{"return input.bgra;", "fn f() {}", nullptr}, 4, "Custom",
       "return input.bgra;"},
      {"empty custom", Pass::Custom{}, 1, "Custom", ""},
      {"linear first", Pass::LinearTransform{counting_matrix()}, 1, "LinearTransform",
       "let m = _bc_transform_1;\n"
       "let zero = vec4<f32>(0.0);\n"
       "return ((select(m[0] * input.r, zero, m[0] == zero)\n"
       "    + select(m[1] * input.g, zero, m[1] == zero))\n"
       "    + select(m[2] * input.b, zero, m[2] == zero))\n"
       "    + select(m[3] * input.a, zero, m[3] == zero);"},
      {"invert", Pass::ColorInvert{}, 2, "ColorInvert",
       "return vec4<f32>(1.0 - input.r, 1.0 - input.g, 1.0 - input.b, input.a);"},
      {"curve forward", curves(true), 3, "RGBCurveForward",
       "let red = _bc_rgb_curve_evaluate_forward_3(input.r, _bc_redUniforms_3);\n"
       "let green = _bc_rgb_curve_evaluate_forward_3(input.g, _bc_greenUniforms_3);\n"
       "let blue = _bc_rgb_curve_evaluate_forward_3(input.b, _bc_blueUniforms_3);\n"
       "let alpha = _bc_rgb_curve_evaluate_forward_3(input.a, _bc_alphaUniforms_3);\n"
       "return vec4<f32>(red, green, blue, alpha);"},
      {"curve inverse", curves(false), 12, "RGBCurveInverse",
       "let red = _bc_rgb_curve_evaluate_inverse_12(input.r, _bc_redUniforms_12);\n"
       "let green = _bc_rgb_curve_evaluate_inverse_12(input.g, _bc_greenUniforms_12);\n"
       "let blue = _bc_rgb_curve_evaluate_inverse_12(input.b, _bc_blueUniforms_12);\n"
       "let alpha = _bc_rgb_curve_evaluate_inverse_12(input.a, _bc_alphaUniforms_12);\n"
       "return vec4<f32>(red, green, blue, alpha);"},
      {"add", Pass::ColorAdd{{1, 2, 3, 4}}, 2, "ColorAdd", "return input + _bc_offset_2;"},
      {"premultiply", Pass::PremultiplyAlpha{}, 1, "PremultiplyAlpha",
       "return vec4<f32>(input.rgb * input.a, input.a);"},
      {"unpremultiply", Pass::UnpremultiplyAlpha{}, 1, "UnpremultiplyAlpha",
       "if input.a <= 1e-6 {\n    // Canonical transparent black.\n    return "
       "vec4<f32>(0.0);\n}\n\n"
       "return vec4<f32>(\n    input.rgb / input.a,\n    input.a,\n);"},
      {"cube root", Pass::CubeRootSigned{}, 1, "CubeRootSigned",
       "let rgb = sign(input.rgb) * pow(abs(input.rgb), vec3<f32>(1.0 / 3.0));\nreturn "
       "vec4<f32>(rgb, input.a);"},
      {"cubed", Pass::Cubed{}, 1, "Cubed",
       "let rgb = input.rgb * input.rgb * input.rgb;\nreturn vec4<f32>(rgb, input.a);"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pass.label(), c.label);
    EXPECT_EQ(c.pass.function_body(c.number), c.body);
  }
}

// Linear and add bind one uniform each. A curve step binds five: four channel uniforms and one
// params uniform. A custom step binds its inputs' count, or nothing without inputs.
TEST(ColorTransformPass, ShaderInputCounts) {
  const std::vector<std::pair<Pass, size_t>> cases = {
      {Pass::Custom{}, 0},
      {Pass::Custom{"", "", std::make_shared<FakeInputs>()}, 2},
      {Pass::LinearTransform{}, 1},
      {Pass::ColorAdd{}, 1},
      {curves(true), 5},
      {Pass::ColorInvert{}, 0},
      {Pass::PremultiplyAlpha{}, 0},
      {Pass::UnpremultiplyAlpha{}, 0},
      {Pass::CubeRootSigned{}, 0},
      {Pass::Cubed{}, 0},
  };
  for (const auto& [pass, count] : cases)
    EXPECT_EQ(pass.shader_input_count(), count) << pass.label();
}

// The byte stream of each kind, written out by hand so that a change of format is noticed.
TEST(ColorTransformPass, HashWritesIndexThenData) {
  // Kind indices used below: 0 custom, 1 linear, 2 invert, 3 curve, 4 add, 5 premultiply, 6
  // unpremultiply, 7 cube root, 8 cubed.
  auto matrix = counting_matrix();
  Hasher linear;
  linear.write_u64(1);
  for (float v : matrix.entries) linear.write_f32(v);

  Hasher add;
  add.write_u64(4);
  // Floats are written one at a time, so -0.0 keeps its own bits in the stream.
  for (float v : {0.25f, -0.0f, 1.0f, 2.0f}) add.write_f32(v);

  Hasher custom;
  custom.write_u64(0);
  custom.write_bytes("body", 4);
  // Each string ends with 0xFF, so moving text between body and helpers changes the stream.
  custom.write_u8(0xFF);
  custom.write_bytes("help", 4);
  custom.write_u8(0xFF);
  custom.write_u64(2);
  custom.write_u32(0xC0FFEEu);

  Hasher curve;
  curve.write_u64(3);
  CurveType(Gamma(2.2f)).hash(curve);
  CurveType::identity().hash(curve);
  CurveType(Gamma(1.8f)).hash(curve);
  CurveType::identity().hash(curve);
  // Direction byte; it is 0 here because curves(false) is the inverse direction.
  curve.write_u8(0);

  const std::vector<std::pair<Pass, uint64_t>> cases = {
      {Pass::LinearTransform{matrix}, linear.digest64()},
      {Pass::ColorAdd{{0.25f, -0.0f, 1.0f, 2.0f}}, add.digest64()},
      {Pass::Custom{"body", "help", std::make_shared<FakeInputs>()}, custom.digest64()},
      {curves(false), curve.digest64()},
  };
  for (const auto& [pass, expected] : cases) {
    Hasher h;
    const Pass one[] = {pass};
    // hash_slice over a one-element array writes no length, so each expected stream starts with
    // the kind index.
    Pass::hash_slice(one, h);
    EXPECT_EQ(h.digest64(), expected) << pass.label();
  }

  // Steps without data are their index alone.
  const std::vector<std::pair<Pass, uint64_t>> bare = {{Pass::ColorInvert{}, 2},
                                                       {Pass::PremultiplyAlpha{}, 5},
                                                       {Pass::UnpremultiplyAlpha{}, 6},
                                                       {Pass::CubeRootSigned{}, 7},
                                                       {Pass::Cubed{}, 8}};
  for (const auto& [pass, index] : bare) {
    Hasher expected;
    expected.write_u64(index);
    Hasher h;
    const Pass one[] = {pass};
    Pass::hash_slice(one, h);
    EXPECT_EQ(h.digest64(), expected.digest64()) << pass.label();
  }
}

TEST(ColorTransformPass, HashDistinguishesWhatChangesTheResult) {
  SquareMatrix4 negative_zero = SquareMatrix4::identity();
  negative_zero.entries[1] = -0.0f;
  // Each pair differs in one point: a signed zero in matrix or offset, the order of two steps,
  // curve direction, the split of text between body and helpers, or premultiply against
  // unpremultiply.
  const std::vector<std::pair<std::vector<Pass>, std::vector<Pass>>> differ = {
      {{Pass::LinearTransform{SquareMatrix4::identity()}}, {Pass::LinearTransform{negative_zero}}},
      {{Pass::ColorAdd{{0, 0, 0, 0}}}, {Pass::ColorAdd{{0, 0, -0.0f, 0}}}},
      {{Pass::ColorInvert{}, Pass::Cubed{}}, {Pass::Cubed{}, Pass::ColorInvert{}}},
      {{curves(true)}, {curves(false)}},
      {{Pass::Custom{"ab", "", nullptr}}, {Pass::Custom{"a", "b", nullptr}}},
      {{Pass::PremultiplyAlpha{}}, {Pass::UnpremultiplyAlpha{}}},
  };
  for (size_t i = 0; i < differ.size(); ++i) {
    EXPECT_NE(digest(differ[i].first), digest(differ[i].second)) << "case " << i;
  }
  // Hashing an equal list twice gives the same digest.
  EXPECT_EQ(digest({Pass::Cubed{}, Pass::ColorInvert{}}),
            digest({Pass::Cubed{}, Pass::ColorInvert{}}));
}

TEST(ColorTransformPass, CopiesHashLikeTheOriginal) {
  std::vector<uint16_t> samples = {0, 1000, 40000, 65535};
  // The sampled curve and the offset both feed the digest, so equal digests show that to_vec and
  // clone keep that data.
  std::vector<Pass> original = {Pass::RGBCurve{MonotoneSampledCurve(samples), CurveType::identity(),
                                               CurveType::identity(), CurveType::identity(), true},
                                Pass::ColorAdd{{1, 2, 3, 4}}};
  std::vector<Pass> copy = to_vec(original);
  EXPECT_EQ(digest(copy), digest(original));
  const Pass single = original[1].clone();
  EXPECT_EQ(digest({single}), digest({original[1]}));
}

}  // namespace
}  // namespace zanbrel
