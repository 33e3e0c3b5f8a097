// The WGSL text colour-transform steps contribute: helpers gathered once each, profiling names,
// and every step body compiling as a function of a real module on this machine's device.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_recipe/src/color_transform/color_transformer_shader_params.hpp"
#include "image_recipe/src/shaders/rgb_curve_wgsl.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "image_recipe/src/shaders/vector4f_array_wgsl.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;

// Checks the WGSL text that a list of steps needs besides its bodies. color_transformer_helpers
// gathers helper texts in order of first appearance and keeps each text once. That means the curve
// declarations once, the curve functions of each curve step under its 1-based position, each
// custom step's helpers, then the vector4f array struct when inputs report an array. The profiling
// name joins labels with arrows. The GPU test numbers every built-in step as a chain would,
// declares the uniforms it would bind, and validates the assembled module on the test device.
struct ArrayInputs final : CustomPassInputs {
  explicit ArrayInputs(bool with_array) : with_array(with_array) {}
  size_t count() const override { return 2; }
  void hash(Hasher&) const override {}
  bool has_vector4f_array() const override { return with_array; }
  bool with_array;
};

Pass curve(bool forward) { return Pass::RGBCurve{Gamma(2.0f), {}, {}, {}, forward}; }
Pass custom(const char* helpers, bool with_array = false) {
  return Pass::Custom{"return input;", helpers, std::make_shared<ArrayInputs>(with_array)};
}

TEST(ColorTransformShaderText, Helpers) {
  const std::string decls = rgb_curve_declarations_wgsl().value();
  const std::string array(vector4f_array_wgsl());
  struct Case {
    const char* name;
    std::vector<Pass> passes;
    std::vector<std::string> helpers;
  };
  // Curve functions take their position in the whole list, so curves at positions 1 and 3 get
  // functions 1 and 3, with the invert between them counted. An empty custom helper adds nothing.
  const std::vector<Case> cases = {
      {"none", {Pass::LinearTransform{}, Pass::ColorAdd{}, Pass::ColorInvert{}, Pass::Cubed{}}, {}},
      {"two curves share the declarations",
       {curve(true), Pass::ColorInvert{}, curve(false)},
       {decls, rgb_curve_functions_wgsl(1).value(), rgb_curve_functions_wgsl(3).value()}},
      {"same custom helpers once",
       {custom("fn h() {}"), custom("fn h() {}"), custom("")},
       {"fn h() {}"}},
      {"array struct once", {custom("", true), custom("fn g() {}", true)}, {array, "fn g() {}"}},
      {"first appearance order",
       {custom("fn a() {}"), curve(true), custom("fn b() {}", true)},
       {"fn a() {}", decls, rgb_curve_functions_wgsl(2).value(), "fn b() {}", array}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(color_transformer_helpers(c.passes).value(), c.helpers);
  }
}

TEST(ColorTransformShaderText, ProfilingName) {
  // An empty list still yields the brackets.
  EXPECT_EQ(color_transformer_profiling_name({}), "ImageRecipe::ColorTransformerShader []");
  const std::vector<Pass> passes = {curve(false), Pass::ColorAdd{}, Pass::UnpremultiplyAlpha{}};
  EXPECT_EQ(
      color_transformer_profiling_name(passes),
      "ImageRecipe::ColorTransformerShader [RGBCurveInverse -> ColorAdd -> UnpremultiplyAlpha]");
}

using ColorTransformShaderTextGpu = gpu::testing::GpuTest;

// Every built-in step, numbered as in a chain, with the uniforms the chain would bind: the bodies
// and helpers must form a valid module.
TEST_F(ColorTransformShaderTextGpu, BodiesAndHelpersValidate) {
  // Positions run from 1 to 10: linear is 1, the curves 3 and 4, add 5 and the custom step 10, and
  // the declarations below use those numbers.
  const std::vector<Pass> passes = {Pass::LinearTransform{SquareMatrix4::identity()},
                                    Pass::ColorInvert{},
                                    curve(true),
                                    curve(false),
                                    Pass::ColorAdd{},
                                    Pass::PremultiplyAlpha{},
                                    Pass::UnpremultiplyAlpha{},
                                    Pass::CubeRootSigned{},
                                    Pass::Cubed{},
                                    custom("", true)};
  std::vector<std::string> declarations = {"var<uniform> _bc_transform_1: mat4x4<f32>"};
  for (int n : {3, 4}) {
    // Each curve step gets four channel uniforms plus one params uniform, five in all, matching
    // its shader input count; only the names matter, not this order.
    for (const char* channel : {"red", "blue", "green", "alpha"}) {
      declarations.push_back(
          fmt::format("var<uniform> _bc_{}Uniforms_{}: _BcRgbCurveUniforms", channel, n));
    }
    declarations.push_back(fmt::format("var<uniform> _bc_params_{}: _BcRgbCurveParams", n));
  }
  declarations.push_back("var<uniform> _bc_offset_5: vec4<f32>");
  declarations.push_back("var<uniform> _bc_array_10: _BcVector4fArray");

  std::string module;
  for (size_t i = 0; i < declarations.size(); ++i) {
    // Each declaration takes the binding equal to its position in the list, all in group 2.
    module += fmt::format("@group(2) @binding({}) {};\n", i, declarations[i]);
  }
  std::string chain = "var color = input;\n";
  const auto bodies = color_transformer_bodies(passes);
  // k starts at 1 so that function names match the step numbers used inside the bodies.
  for (size_t k = 1; k <= bodies.size(); ++k) {
    module +=
        fmt::format("fn _bc_color_transform_fn_pass_{}(input: vec4<f32>) -> vec4<f32> {{\n{}\n}}\n",
                    k, bodies[k - 1]);
    chain += fmt::format("color = _bc_color_transform_fn_pass_{}(color);\n", k);
  }
  module += "@fragment\nfn fs_main(@location(0) input: vec4<f32>) -> @location(0) vec4<f32> {\n" +
            chain + "return color + vec4<f32>(_bc_array_10.values[0].x);\n}\n";
  const auto helpers = color_transformer_helpers(passes);
  ASSERT_TRUE(helpers.has_value()) << helpers.error().message();
  // WGSL allows module-scope declarations in any order, so helpers can follow the functions that
  // use them.
  for (const std::string& helper : *helpers) module += helper + "\n";

  auto valid = validate_shader(device(), module);
  EXPECT_TRUE(valid) << (valid ? "" : valid.error().message());
}

}  // namespace
}  // namespace zanbrel
