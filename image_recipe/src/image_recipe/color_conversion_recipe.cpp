/*
 * Turns a planned colour-conversion chain into recipe nodes and writes the WGSL bodies that its
 * lookup-table and Lab-decoding steps run. apply_step maps each step kind to one node: colour
 * steps become single-step ColorTransformerShaderOp nodes, labels become representation markers,
 * tables go to the lookup-table builders, and Lab decoding becomes a custom step.
 * color_convert_if_needed plans the chain from the recipe's own representation before applying it.
 */
#include "image_recipe/src/image_recipe/color_conversion_recipe.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/lookup_table_builders.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/shaders/color_lookup_table.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {
namespace {

// Floats in a form WGSL reads back exactly.
std::string f32_literal(float v) { return fmt::format("{:.9e}", v); }

std::string vec3_literal(const std::array<float, 3>& v) {
  return fmt::format("vec3<f32>({}, {}, {})", f32_literal(v[0]), f32_literal(v[1]),
                     f32_literal(v[2]));
}

// The final return covers PcsLabToXyz, the one variant alternative not tested above, as a custom
// step with no helpers and no inputs.
Result<ImageRecipe> apply_step(const Context& context, ImageRecipe recipe,
                               const ColorConversionStep& step) {
  if (const auto* color = step.get_if<ColorConversionStep::Color>()) {
    std::vector<ColorTransformerPass> passes;
    // The chain keeps its steps, so the pass is cloned rather than moved out.
    passes.push_back(color->pass.clone());
    return ImageRecipe::make<ColorTransformerShaderOp>(std::move(recipe), std::move(passes));
  }
  if (const auto* label = step.get_if<ColorConversionStep::Label>()) {
    return ImageRecipe::make<MarkColorRepresentationOp>(std::move(recipe), label->representation);
  }
  if (const auto* lookup = step.get_if<ColorConversionStep::LookupTable>())
    return builders::clut(recipe, context, *lookup->table);
  if (const auto* lookup = step.get_if<ColorConversionStep::LookupTable4To3>())
    return builders::clut_4_channel_to_3_channel(recipe, context, *lookup->table);
  return ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::custom(std::move(recipe), pcs_lab_to_xyz_wgsl(), "", {}));
}

}  // namespace

Result<ImageRecipe> apply_color_conversion(const Context& context, ImageRecipe recipe,
                                           const ColorConversionChain& chain) {
  // Each step wraps the previous result in chain order; the first error ends the walk, and an
  // empty chain returns `recipe` as given.
  for (const ColorConversionStep& step : chain.steps())
    recipe = ZB_TRY(apply_step(context, std::move(recipe), step));
  return recipe;
}

Result<ImageRecipe> color_convert_if_needed(const Context& context, ImageRecipe recipe,
                                            const ColorRepresentation& target) {
  // Planning starts from what the recipe reports now, and that query's error comes back before any
  // planning.
  ColorConversionChain chain(ZB_TRY(recipe.color_representation()));
  chain = ZB_TRY(color_convert_if_needed(std::move(chain), target));
  return apply_color_conversion(context, std::move(recipe), chain);
}

std::string clut_3_channel_wgsl(const Clut& table) {
  // Sample (r, g, b) sits at column g * n + b of row r.
  std::string corners;
  // One load per (r, g, b) bit triple, with each axis taking i0 or i1; for example c101 reads
  // column i0.y * n + i1.z of row i1.x.
  for (int r = 0; r < 2; ++r)
    for (int g = 0; g < 2; ++g)
      for (int b = 0; b < 2; ++b)
        corners += fmt::format(
            "  let c{0}{1}{2} = textureLoad(clut, vec2<i32>(i{1}.y * n + i{2}.z, i{0}.x), "
            "0).rgb;\n",
            r, g, b);
  // Input is normalised by the domain, clamped and scaled to grid units. With n = 17 and the
  // default domain, red 0.5 gives t.x = 8, i0.x = 8 and i1.x = 9. Red 1.0 gives t.x = 16 with i1.x
  // capped at 16, so the top cell stays inside the grid. Corners fold along blue, then green, then
  // red; alpha passes through.
  return fmt::format(
      "  let n = {n};\n"
      "  let lo = {lo};\n"
      "  let hi = {hi};\n"
      "  let t = clamp((input.rgb - lo) / (hi - lo), vec3<f32>(0.0), vec3<f32>(1.0)) * f32(n - "
      "1);\n"
      "  let i0 = vec3<i32>(floor(t));\n"
      "  let i1 = min(i0 + vec3<i32>(1), vec3<i32>(n - 1));\n"
      "  let f = t - floor(t);\n"
      "{corners}"
      "  let c00 = mix(c000, c001, f.z);\n"
      "  let c01 = mix(c010, c011, f.z);\n"
      "  let c10 = mix(c100, c101, f.z);\n"
      "  let c11 = mix(c110, c111, f.z);\n"
      "  let c0 = mix(c00, c01, f.y);\n"
      "  let c1 = mix(c10, c11, f.y);\n"
      "  return vec4<f32>(mix(c0, c1, f.x), input.a);\n",
      fmt::arg("n", table.grid_size), fmt::arg("lo", vec3_literal(table.domain_min)),
      fmt::arg("hi", vec3_literal(table.domain_max)), fmt::arg("corners", corners));
}

std::string clut_4_channel_wgsl(const Clut4ChannelTo3Channel& table) {
  // Sample (c, m, y, k) sits at column y * n + k of row c * n + m; corners are named by the
  // four bits (c, m, y, k) and folded k first.
  std::string text = fmt::format(
      "  let n = {};\n"
      "  let t = clamp(input, vec4<f32>(0.0), vec4<f32>(1.0)) * f32(n - 1);\n"
      "  let i0 = vec4<i32>(floor(t));\n"
      "  let i1 = min(i0 + vec4<i32>(1), vec4<i32>(n - 1));\n"
      "  let f = t - floor(t);\n",
      table.grid_size);
  // Sixteen loads, with the bits of `bits` giving (c, m, y, k) from high to low.
  for (int bits = 0; bits < 16; ++bits) {
    const int c = bits >> 3 & 1, m = bits >> 2 & 1, y = bits >> 1 & 1, k = bits & 1;
    text += fmt::format(
        "  let c{0}{1}{2}{3} = textureLoad(clut, vec2<i32>(i{2}.z * n + i{3}.w, i{0}.x * n + "
        "i{1}.y), 0).rgb;\n",
        c, m, y, k);
  }
  const char* const axes[] = {"w", "z", "y", "x"};
  // Each level halves the corner set along one axis, k first: level 0 writes c000..c111, and level
  // 3 writes c from c0 and c1 along f.x.
  for (int level = 0; level < 4; ++level) {
    const int remaining = 3 - level;  // digits left after folding this axis
    for (int prefix = 0; prefix < (1 << remaining); ++prefix) {
      std::string name = "c";
      for (int d = remaining - 1; d >= 0; --d) name += char('0' + (prefix >> d & 1));
      text += fmt::format("  let {0} = mix({0}0, {0}1, f.{1});\n", name, axes[level]);
    }
  }
  // All four input channels feed the table, so alpha is set to 1.0 rather than carried through.
  text += "  return vec4<f32>(c, 1.0);\n";
  return text;
}

std::string pcs_lab_to_xyz_wgsl() {
  // Decodes the connection-space encoding, then inverts the Lab transfer piecewise: it cubes above
  // the epsilon threshold and uses the linear segment below it; alpha passes through.
  return "  let lab_l = input.r * 100.0;\n"
         "  let lab_a = input.g * 255.0 - 128.0;\n"
         "  let lab_b = input.b * 255.0 - 128.0;\n"
         "  let epsilon = 216.0 / 24389.0;\n"
         "  let kappa = 24389.0 / 27.0;\n"
         "  let fy = (lab_l + 16.0) / 116.0;\n"
         "  let fx = fy + lab_a / 500.0;\n"
         "  let fz = fy - lab_b / 200.0;\n"
         "  let xr = select((116.0 * fx - 16.0) / kappa, fx * fx * fx, fx * fx * fx > epsilon);\n"
         "  let yr = select(lab_l / kappa, fy * fy * fy, lab_l > kappa * epsilon);\n"
         "  let zr = select((116.0 * fz - 16.0) / kappa, fz * fz * fz, fz * fz * fz > epsilon);\n"
         "  return vec4<f32>(xr * 0.96421199, yr, zr * 0.82518828, input.a);\n";
}

}  // namespace zanbrel
