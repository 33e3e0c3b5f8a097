/*
 * Builds per-pixel tone steps as colour-transformer recipe operations. Curves become a
 * ColorTransformerShaderOp, or a passthrough when all four are identities. The other steps hand
 * fixed WGSL text to color_transformer_shader, and the thresholds add one named float uniform
 * through step_with_float. The lightness threshold converts to OkLab first and then relabels its
 * mask as linear sRGB.
 */
#include "image_recipe/src/builders/tone_builders.hpp"

#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/recipe_roots.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"

namespace zanbrel::builders {

namespace {

// A fixed step over one float uniform.
Result<ImageRecipe> step_with_float(const ImageRecipe& recipe, const char* body, const char* name,
                                    float value) {
  std::vector<CustomTransformerShaderInput> inputs;
  // ZB_TRY returns early if the input cannot be created, so no shader step is built.
  inputs.push_back(ZB_TRY(
      CustomTransformerShaderInput::create(name, CustomTransformerShaderInputType::Float{value})));
  // The body reads the uniform by `name`, so each body below must use the identifier its caller
  // passes. No helpers are needed.
  return color_transformer_shader(recipe, body, "", std::move(inputs));
}

// Compares only the first component, which is OkLab L after convert_to_oklab_a. Both outputs are
// constants, so input alpha is dropped.
constexpr const char* kLightnessThresholdBody =
    "if (input.r > lightness_threshold) {\n"
    "  return vec4<f32>(1.0, 1.0, 1.0, 1.0);\n"
    "}\n"
    "return vec4<f32>(0.0, 0.0, 0.0, 0.0);";

// All three components must exceed threshold strictly. With threshold 0.5, (0.6, 0.7, 0.5) gives
// transparent black because b only equals it.
constexpr const char* kColorThresholdBody =
    "if (input.r > threshold && input.g > threshold && input.b > threshold) {\n"
    "  return vec4<f32>(1.0, 1.0, 1.0, 1.0);\n"
    "}\n"
    "return vec4<f32>(0.0, 0.0, 0.0, 0.0);";

constexpr const char* kPcsLabToXyzBody =
    "let xyz = transform_pcs_lab_to_xyz(input.xyz);\n"
    "return vec4<f32>(xyz, input.a);";

// Undoes the 0..1 scaling first. pcs (0.5, 128/255, 128/255) gives l 50, a 0, b 0, so fx = fy = fz
// = 66/116 ≈ 0.569, each cubed to about 0.184 and then scaled per channel by PCS_WHITEPOINT. L
// uses its own test against KAPPA·EPSILON, which is 216/27 = 8.
constexpr const char* kPcsLabToXyzHelpers =
    "const LAB_EPSILON: f32 = 216.0 / 24389.0;\n"
    "const LAB_KAPPA: f32 = 24389.0 / 27.0;\n"
    "const PCS_WHITEPOINT: vec3<f32> = vec3<f32>(0.96421199, 1.0, 0.82518828);\n"
    "\n"
    "fn inverse_lab_f(v: f32) -> f32 {\n"
    "  let cubed = v * v * v;\n"
    "  if (cubed > LAB_EPSILON) {\n"
    "    return cubed;\n"
    "  }\n"
    "  return (116.0 * v - 16.0) / LAB_KAPPA;\n"
    "}\n"
    "\n"
    "fn transform_pcs_lab_to_xyz(pcs: vec3<f32>) -> vec3<f32> {\n"
    "  let l = pcs.x * 100.0;\n"
    "  let a = pcs.y * 255.0 - 128.0;\n"
    "  let b = pcs.z * 255.0 - 128.0;\n"
    "  let fy = (l + 16.0) / 116.0;\n"
    "  let fx = fy + a / 500.0;\n"
    "  let fz = fy - b / 200.0;\n"
    "  var yr = l / LAB_KAPPA;\n"
    "  if (l > LAB_KAPPA * LAB_EPSILON) {\n"
    "    yr = fy * fy * fy;\n"
    "  }\n"
    "  return vec3<f32>(inverse_lab_f(fx), yr, inverse_lab_f(fz)) * PCS_WHITEPOINT;\n"
    "}\n";

}  // namespace

ImageRecipe rgb_curve(const ImageRecipe& recipe, CurveType c0, CurveType c1, CurveType c2,
                      CurveType alpha) {
  return rgb_curve_internal(recipe, std::move(c0), std::move(c1), std::move(c2), std::move(alpha),
                            true);
}

ImageRecipe rgb_curve_internal(const ImageRecipe& recipe, CurveType c0, CurveType c1, CurveType c2,
                               CurveType alpha, bool forward) {
  // One non-identity curve keeps all four in the built op.
  if (c0.is_identity() && c1.is_identity() && c2.is_identity() && alpha.is_identity())
    return passthrough(recipe);
  return ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::rgb_curve(
      recipe, std::move(c0), std::move(c1), std::move(c2), std::move(alpha), forward));
}

Result<ImageRecipe> lightness_threshold(const ImageRecipe& recipe, const Context& context,
                                        float threshold) {
  ColorRepresentation linear_srgb =
      ZB_TRY(ColorRepresentation::create(ICCProfile::s_rgb(), PixelEncoding::Linear));
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  const ImageRecipe mask =
      ZB_TRY(step_with_float(oklab, kLightnessThresholdBody, "lightness_threshold", threshold));
  // The mask holds white or black, not OkLab values, so it is relabelled. A failure to create
  // linear_srgb returns before any conversion is built.
  return mark_color_representation(mask, std::move(linear_srgb));
}

Result<ImageRecipe> color_threshold(const ImageRecipe& recipe, float threshold) {
  return step_with_float(recipe, kColorThresholdBody, "threshold", threshold);
}

Result<ImageRecipe> squared(const ImageRecipe& recipe) {
  return color_transformer_shader(
      recipe, "return vec4<f32>(input.r * input.r, input.g * input.g, input.b * input.b, input.a);",
      "", {});
}

Result<ImageRecipe> square_root(const ImageRecipe& recipe) {
  return color_transformer_shader(
      recipe, "return vec4<f32>(sqrt(input.r), sqrt(input.g), sqrt(input.b), input.a);", "", {});
}

// Unlike squared and square_root, this also applies to alpha.
Result<ImageRecipe> absolute_value(const ImageRecipe& recipe) {
  return color_transformer_shader(recipe, "return abs(input);", "", {});
}

Result<ImageRecipe> convert_pcs_lab_to_xyz(const ImageRecipe& recipe) {
  return color_transformer_shader(recipe, kPcsLabToXyzBody, kPcsLabToXyzHelpers, {});
}

}  // namespace zanbrel::builders
