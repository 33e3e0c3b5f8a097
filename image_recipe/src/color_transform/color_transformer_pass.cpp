// Labels, WGSL bodies, input counts and hashing of colour-transform steps.
#include "image_recipe/src/color_transform/color_transformer_pass.hpp"

#include <fmt/format.h>

#include "kit/src/saturating.hpp"

namespace zanbrel {
namespace {

// Lets std::visit take one lambda per alternative. In hash_slice, a generic lambda catches the
// steps that carry no data.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

using Pass = ColorTransformerPass;

}  // namespace

// Every branch returns a string literal, so the view never dangles.
std::string_view ColorTransformerPass::label() const {
  return std::visit(
      Overloaded{
          [](const Custom&) -> std::string_view { return "Custom"; },
          [](const LinearTransform&) -> std::string_view { return "LinearTransform"; },
          [](const ColorInvert&) -> std::string_view { return "ColorInvert"; },
          [](const RGBCurve& curve) -> std::string_view {
            return curve.forward ? "RGBCurveForward" : "RGBCurveInverse";
          },
          [](const ColorAdd&) -> std::string_view { return "ColorAdd"; },
          [](const PremultiplyAlpha&) -> std::string_view { return "PremultiplyAlpha"; },
          [](const UnpremultiplyAlpha&) -> std::string_view { return "UnpremultiplyAlpha"; },
          [](const CubeRootSigned&) -> std::string_view { return "CubeRootSigned"; },
          [](const Cubed&) -> std::string_view { return "Cubed"; },
      },
      variant_);
}

// Uniform and helper names carry the pass number `n`, so several steps fused into one shader bind
// separate uniforms. color_transformer_pass_bindings builds bindings under the same names.
std::string ColorTransformerPass::function_body(uint32_t n) const {
  return std::visit(
      Overloaded{
          [](const Custom& custom) { return custom.function_body; },
          [n](const LinearTransform&) {
            // Column by column: a zero entry leaves out its channel even when that holds a NaN
            // or an infinity, as in the CPU evaluation.
            return fmt::format(
                "let m = _bc_transform_{};\n"
                "let zero = vec4<f32>(0.0);\n"
                "return ((select(m[0] * input.r, zero, m[0] == zero)\n"
                "    + select(m[1] * input.g, zero, m[1] == zero))\n"
                "    + select(m[2] * input.b, zero, m[2] == zero))\n"
                "    + select(m[3] * input.a, zero, m[3] == zero);",
                n);
          },
          [](const ColorInvert&) {
            return std::string(
                "return vec4<f32>(1.0 - input.r, 1.0 - input.g, 1.0 - input.b, input.a);");
          },
          [n](const RGBCurve& curve) {
            // The helper name is suffixed too. For pass 2 forward, red calls
            // _bc_rgb_curve_evaluate_forward_2(input.r, _bc_redUniforms_2).
            const std::string_view f =
                curve.forward ? "_bc_rgb_curve_evaluate_forward" : "_bc_rgb_curve_evaluate_inverse";
            return fmt::format(
                "let red = {0}_{1}(input.r, _bc_redUniforms_{1});\n"
                "let green = {0}_{1}(input.g, _bc_greenUniforms_{1});\n"
                "let blue = {0}_{1}(input.b, _bc_blueUniforms_{1});\n"
                "let alpha = {0}_{1}(input.a, _bc_alphaUniforms_{1});\n"
                "return vec4<f32>(red, green, blue, alpha);",
                f, n);
          },
          [n](const ColorAdd&) { return fmt::format("return input + _bc_offset_{};", n); },
          [](const PremultiplyAlpha&) {
            return std::string("return vec4<f32>(input.rgb * input.a, input.a);");
          },
          [](const UnpremultiplyAlpha&) {
            // The 1e-6 limit matches kTransparentAlpha in the CPU evaluation, so both paths map
            // near-zero alpha to (0,0,0,0).
            return std::string(
                "if input.a <= 1e-6 {\n"
                "    // Canonical transparent black.\n"
                "    return vec4<f32>(0.0);\n"
                "}\n"
                "\n"
                "return vec4<f32>(\n"
                "    input.rgb / input.a,\n"
                "    input.a,\n"
                ");");
          },
          [](const CubeRootSigned&) {
            // pow is applied only to absolute values and sign restores negatives, giving the same
            // signed cube root that std::cbrt gives on the CPU.
            return std::string(
                "let rgb = sign(input.rgb) * pow(abs(input.rgb), vec3<f32>(1.0 / 3.0));\n"
                "return vec4<f32>(rgb, input.a);");
          },
          [](const Cubed&) {
            return std::string(
                "let rgb = input.rgb * input.rgb * input.rgb;\n"
                "return vec4<f32>(rgb, input.a);");
          },
      },
      variant_);
}

// These counts must agree with color_transformer_pass_bindings: one uniform each for a matrix or
// offset, five for curves, and none for fixed steps.
size_t ColorTransformerPass::shader_input_count() const {
  switch (kind()) {
    case Kind::Custom:
      return std::get<Custom>(variant_).input_count();
    case Kind::LinearTransform:
    case Kind::ColorAdd:
      return 1;
    // Four per-channel uniform blocks and the shared parameter block.
    case Kind::RGBCurve:
      return 5;
    default:
      return 0;
  }
}

uint64_t ColorTransformerPass::Custom::held_bytes() const {
  // saturating_add stops a huge input total from wrapping around when added to the text sizes.
  return saturating_add(function_body.size() + helpers.size(), inputs ? inputs->held_bytes() : 0);
}

uint64_t ColorTransformerPass::held_bytes() const {
  if (const auto* custom = get_if<Custom>()) return custom->held_bytes();
  if (const auto* curves = get_if<RGBCurve>()) {
    return curves->red.held_bytes() + curves->green.held_bytes() + curves->blue.held_bytes() +
           curves->alpha.held_bytes();
  }
  // Matrices and offsets live inside the step, so they add no held bytes.
  return 0;
}

void ColorTransformerPass::hash_slice(std::span<const ColorTransformerPass> passes, Hasher& h) {
  for (const Pass& pass : passes) {
    // The index comes first, so steps whose data is equal still hash apart. ColorInvert and
    // PremultiplyAlpha, for example, write nothing else.
    h.write_usize(pass.variant_.index());
    std::visit(Overloaded{
                   [&h](const Custom& custom) {
                     h.write_str(custom.function_body);
                     h.write_str(custom.helpers);
                     // The count precedes the list's own hash. A null list writes count 0 and
                     // nothing more.
                     h.write_usize(custom.input_count());
                     if (custom.inputs) custom.inputs->hash(h);
                   },
                   [&h](const LinearTransform& linear) { linear.matrix.hash(h); },
                   [&h](const RGBCurve& curve) {
                     curve.red.hash(h);
                     curve.green.hash(h);
                     curve.blue.hash(h);
                     curve.alpha.hash(h);
                     // Hashing the direction keeps forward and inverse uses of the same curves
                     // apart.
                     h.write_bool(curve.forward);
                   },
                   [&h](const ColorAdd& add) {
                     for (float v : add.offset) h.write_f32(v);
                   },
                   [](const auto&) {},
               },
               pass.variant_);
  }
}

std::vector<ColorTransformerPass> to_vec(std::span<const ColorTransformerPass> passes) {
  // Copies each step. Curves duplicate their samples, while Custom inputs stay shared through the
  // shared_ptr.
  return {passes.begin(), passes.end()};
}

}  // namespace zanbrel
