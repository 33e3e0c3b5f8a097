// The WGSL curve evaluators, run on the device against the CPU curves they stand for.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "image_recipe/src/shaders/rgb_curve_buffer.hpp"
#include "image_recipe/src/shaders/rgb_curve_wgsl.hpp"
#include "image_recipe/src/shaders/validation.hpp"
#include "test_support/gpu/gpu_fixture.hpp"

namespace zanbrel {
namespace {

using Rgba = std::array<float, 4>;
using Curves = std::array<CurveType, 4>;

// Builds one compute module in a fixed order: the shared curve declarations first, because the
// bindings after them use their struct types, then seven bindings, then the curve functions for
// pass 3, then two entry points. Each entry point feeds one input scalar to all four channel
// curves and writes a vec4 with one result per channel. The workgroup holds 64 threads but there
// are only ten inputs, so threads whose index is past arrayLength return early.
std::string evaluation_shader() {
  std::string shader = rgb_curve_declarations_wgsl().value();
  shader += R"(
@group(0) @binding(0) var<uniform> _bc_params_3: _BcRgbCurveParams;
@group(0) @binding(1) var<uniform> red_3: _BcRgbCurveUniforms;
@group(0) @binding(2) var<uniform> green_3: _BcRgbCurveUniforms;
@group(0) @binding(3) var<uniform> blue_3: _BcRgbCurveUniforms;
@group(0) @binding(4) var<uniform> alpha_3: _BcRgbCurveUniforms;
@group(0) @binding(5) var<storage, read> inputs: array<f32>;
@group(0) @binding(6) var<storage, read_write> outputs: array<vec4<f32>>;
)";
  // The suffix 3 must match the `_3` names used in the bindings above and in the calls below, or
  // the module fails to compile.
  shader += rgb_curve_functions_wgsl(3).value();
  shader += R"(
@compute @workgroup_size(64)
fn run_forward(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x >= arrayLength(&inputs)) { return; }
  let x = inputs[id.x];
  outputs[id.x] = vec4<f32>(_bc_rgb_curve_evaluate_forward_3(x, red_3), _bc_rgb_curve_evaluate_forward_3(x, green_3),
                            _bc_rgb_curve_evaluate_forward_3(x, blue_3), _bc_rgb_curve_evaluate_forward_3(x, alpha_3));
}

@compute @workgroup_size(64)
fn run_inverse(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x >= arrayLength(&inputs)) { return; }
  let x = inputs[id.x];
  outputs[id.x] = vec4<f32>(_bc_rgb_curve_evaluate_inverse_3(x, red_3), _bc_rgb_curve_evaluate_inverse_3(x, green_3),
                            _bc_rgb_curve_evaluate_inverse_3(x, blue_3), _bc_rgb_curve_evaluate_inverse_3(x, alpha_3));
}
)";
  return shader;
}

// The ten points include both ends, 0 and 1. Ten is below the workgroup size of 64, so `run`
// dispatches a single workgroup.
const std::vector<float> kInputs = {0.0f, 0.02f, 0.1f, 0.25f, 0.4f, 0.5f, 0.6f, 0.75f, 0.9f, 1.0f};

// Sample i is i*i*65535/256, giving an increasing convex curve that reaches the full uint16 range.
// For example, i=0 gives 0, i=8 gives 64*65535/256 = 16383, and i=16 gives 65535.
MonotoneSampledCurve convex_samples() {
  std::vector<uint16_t> samples(17);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint16_t>(i * i * 65535 / 256);
  return MonotoneSampledCurve(std::move(samples));
}

// s15Fixed16 parameters g, a, b, c, d, e, f of an sRGB-like curve with offsets.
ParametricCurve parametric(uint32_t type) {
  // Types 0 to 4 all reuse these same seven numbers, so only the type changes which formula reads
  // them.
  return ParametricCurve(type, {157286, 62119, 3417, 5072, 2651, 655, 328});
}

class RgbCurveWgslTest : public gpu::testing::GpuTest {
 protected:
  // Evaluates the four curves at kInputs on the device, forward or inverse.
  std::vector<Rgba> run(const Curves& curves, bool inverse) {
    auto buffers =
        make_rgb_curve_buffers(device(), curves[0], curves[1], curves[2], curves[3], inverse);
    EXPECT_TRUE(buffers.has_value());
    // Each failure records an expectation and returns an empty vector. The caller's size assertion
    // then stops the test instead of running on missing values.
    if (!buffers) return {};
    // Each Rgba is four f32 values, so ten inputs need 10 * 16 = 160 bytes.
    const uint64_t out_size = kInputs.size() * sizeof(Rgba);
    auto in = device().create_buffer_init("inputs", gpu::buffer_usage::storage,
                                          gpu::testing::bytes_of(kInputs));
    // The shader writes to a storage buffer that is only copied from. A separate map_read buffer
    // receives the copy so the host can read the results.
    auto out = device().create_buffer(
        {"outputs", out_size, gpu::buffer_usage::storage | gpu::buffer_usage::copy_src});
    auto readback = device().create_buffer(
        {"readback", out_size, gpu::buffer_usage::map_read | gpu::buffer_usage::copy_dst});
    auto module = device().create_shader_module("curves", evaluation_shader());
    EXPECT_TRUE(in && out && readback && module) << (module ? "" : module.error().describe());
    if (!in || !out || !readback || !module) return {};
    // One module holds both entry points, and the inverse flag picks which one the pipeline runs.
    auto pipeline = device().create_compute_pipeline(
        {"curves", *module, inverse ? "run_inverse" : "run_forward"});
    EXPECT_TRUE(pipeline.has_value()) << (pipeline ? "" : pipeline.error().describe());
    if (!pipeline) return {};
    // The bind group layout is taken from the pipeline at group 0. It therefore reflects the
    // bindings the shader actually declares.
    auto layout = pipeline->bind_group_layout(0);
    EXPECT_TRUE(layout.has_value());
    if (!layout) return {};
    // These binding numbers must match the @binding indices in evaluation_shader, one entry for
    // each of the seven bindings.
    std::vector<gpu::BindGroupEntry> entries{{0, gpu::BufferBinding{buffers->params}},
                                             {1, gpu::BufferBinding{buffers->red_uniforms}},
                                             {2, gpu::BufferBinding{buffers->green_uniforms}},
                                             {3, gpu::BufferBinding{buffers->blue_uniforms}},
                                             {4, gpu::BufferBinding{buffers->alpha_uniforms}},
                                             {5, gpu::BufferBinding{*in}},
                                             {6, gpu::BufferBinding{*out}}};
    auto group = device().create_bind_group("curves", *layout, entries);
    EXPECT_TRUE(group.has_value()) << (group ? "" : group.error().describe());
    if (!group) return {};
    auto encoder = device().create_command_encoder("curves");
    auto pass = encoder.begin_compute_pass("curves");
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *group);
    // A single workgroup of 64 invocations covers all ten inputs.
    pass.dispatch_workgroups(1);
    pass.end();
    // The copy is recorded after the pass ends, so the queue runs it after the dispatch.
    encoder.copy_buffer_to_buffer(*out, 0, *readback, 0, out_size);
    auto commands = encoder.finish();
    EXPECT_TRUE(commands && device().queue().submit(*commands));
    // read_blocking waits until the submitted work has finished and the mapped bytes can be read.
    auto bytes = readback->read_blocking(0, out_size);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? gpu::testing::values_of<Rgba>(*bytes) : std::vector<Rgba>{};
  }

  // Compares every channel at every input with the CPU curve in the same direction. Inverse checks
  // dereference as_invertible, so every curve passed with inverse=true must be invertible on the
  // CPU.
  void expect_matches_cpu(const Curves& curves, bool inverse, float tolerance) {
    std::vector<Rgba> gpu_values = run(curves, inverse);
    // A size mismatch, including the empty result that run returns on failure, ends the test here
    // before any indexing.
    ASSERT_EQ(gpu_values.size(), kInputs.size());
    for (size_t channel = 0; channel < 4; ++channel) {
      for (size_t i = 0; i < kInputs.size(); ++i) {
        float x = kInputs[i];
        float expected = inverse ? (*curves[channel].as_invertible())->evaluate_inverse(x)
                                 : (*curves[channel].as_monotonic())->evaluate(x);
        EXPECT_NEAR(gpu_values[i][channel], expected, tolerance)
            << "channel " << channel << " kind " << static_cast<size_t>(curves[channel].kind())
            << " at " << x << (inverse ? " inverse" : " forward");
      }
    }
  }
};

// Emits the function block for passes 1, 2 and 12 into one module, each with its own params
// binding. The module must validate, which shows that the per-pass suffixes keep the names
// distinct.
TEST_F(RgbCurveWgslTest, TheCurveBlockIsValidWgslForSeveralPasses) {
  std::string shader = rgb_curve_declarations_wgsl().value();
  for (uint32_t pass : {1u, 2u, 12u}) {
    shader += "@group(0) @binding(" + std::to_string(pass) + ") var<uniform> _bc_params_" +
              std::to_string(pass) + ": _BcRgbCurveParams;\n";
    shader += rgb_curve_functions_wgsl(pass).value();
  }
  auto result = validate_shader(device(), shader);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  // A leftover "pass_id" would mean a placeholder was left unreplaced.
  EXPECT_EQ(shader.find("pass_id"), std::string::npos);
  EXPECT_NE(
      shader.find(
          "fn _bc_rgb_curve_evaluate_inverse_12(comp: f32, uniforms: _BcRgbCurveUniforms) -> f32"),
      std::string::npos);
}

TEST_F(RgbCurveWgslTest, ForwardEvaluatorsFollowTheCpuCurves) {
  // Each channel uses a different kind of curve, so each channel's uniform block is checked on its
  // own.
  expect_matches_cpu({convex_samples(), parametric(4), SCurve(0.4f, 1.6f, 0.2f, 0.3f),
                      PivotedSigmoid(0.45f, 3.0f)},
                     false, 2e-5f);
  expect_matches_cpu({Gamma(2.2f), parametric(1), parametric(2), PivotedSigmoid(0.5f, -2.5f)},
                     false, 2e-5f);
  expect_matches_cpu({parametric(0), parametric(3), CurveType(), SCurve(0.5f, 0.8f, 0.0f, 1.0f)},
                     false, 2e-5f);
}

TEST_F(RgbCurveWgslTest, InverseEvaluatorsFollowTheCpuCurves) {
  expect_matches_cpu({Gamma(2.2f), parametric(4), parametric(3), CurveType()}, true, 2e-5f);
  expect_matches_cpu({parametric(0), parametric(1), parametric(2), Gamma(0.45f)}, true, 2e-5f);
  // The sampled inverse is resampled on the CPU first, so it agrees only to the resampling's
  // accuracy.
  expect_matches_cpu({convex_samples(), CurveType(), CurveType(), CurveType()}, true, 2e-3f);
}

// In the inverse direction, the SCurve and PivotedSigmoid channels must give exactly -1 at every
// input. The default curve must give its input back unchanged. The alpha channel, Gamma(1.0), is
// not checked.
TEST_F(RgbCurveWgslTest, CurvesWithoutAnInverseGiveMinusOne) {
  std::vector<Rgba> values = run(
      {SCurve(0.5f, 1.2f, 0.1f, 0.1f), PivotedSigmoid(0.5f, 2.0f), CurveType(), Gamma(1.0f)}, true);
  ASSERT_EQ(values.size(), kInputs.size());
  for (size_t i = 0; i < kInputs.size(); ++i) {
    EXPECT_EQ(values[i][0], -1.0f);
    EXPECT_EQ(values[i][1], -1.0f);
    EXPECT_EQ(values[i][2], kInputs[i]);
  }
}

}  // namespace
}  // namespace zanbrel
