/*
 * Each builder converts its input to the working representation it needs through
 * color_space_builders, then appends a single step. color_add handles offsets, and
 * linear_transform with a diagonal or Bradford matrix handles scales and adaptation.
 * rgb_curve_internal handles the lightness curve, and a custom shader handles vibrance. The four
 * channels of every offset or matrix follow the working representation's order: L, a, b, alpha in
 * OkLab; r, g, b, alpha in linear RGB; X, Y, Z, alpha in XYZ.
 */
#include "image_recipe/src/builders/color_adjust_builders.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/builders/color_step_builders.hpp"
#include "image_recipe/src/builders/tone_builders.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"

namespace zanbrel::builders {

namespace {

// The D50 white as chromaticity (x, y, 1 - x - y); Bradford normalises it to Y = 1 itself.
constexpr XYZ kD50White{0.34567f, 0.35850f, 0.295831f};

// All off-diagonal entries stay zero, so each channel is only scaled and never mixed with another.
SquareMatrix4 diagonal(float d0, float d1, float d2, float d3) {
  SquareMatrix4 m{};
  m(0, 0) = d0;
  m(1, 1) = d1;
  m(2, 2) = d2;
  m(3, 3) = d3;
  return m;
}

// The offset is added channel by channel, in the order of the recipe's current representation.
ImageRecipe color_add(const ImageRecipe& recipe, std::array<float, 4> offset) {
  return ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::color_add(recipe, offset));
}

// Chroma is scaled towards the full strength as it grows: dull colours gain most.
constexpr const char* kVibranceBody =
    "let chroma = sqrt(input.g * input.g + input.b * input.b);\n"
    "let saturation_factor = 1.0 - sqrt(chroma);\n"
    "let adaptive_boost = mix(vibrance_boost, 1.0, saturation_factor);\n"
    "let boosted = chroma * adaptive_boost;\n"
    "let hue = atan2(input.b, input.g);\n"
    "return vec4<f32>(input.r, cos(hue) * boosted, sin(hue) * boosted, input.a);";

}  // namespace

Result<ImageRecipe> chroma_offset(const ImageRecipe& recipe, const Context& context,
                                  Vector2f offset) {
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  // offset.x goes to OkLab a and offset.y goes to OkLab b, while lightness and alpha get 0.
  return color_add(oklab, {0.0f, offset.x, offset.y, 0.0f});
}

Result<ImageRecipe> brightness_adjust(const ImageRecipe& recipe, const Context& context,
                                      float offset) {
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  return color_add(oklab, {offset, 0.0f, 0.0f, 0.0f});
}

Result<ImageRecipe> saturation_adjust(const ImageRecipe& recipe, const Context& context,
                                      float scale) {
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  // L and alpha are multiplied by 1, and scale 0.5 halves a and b.
  return linear_transform(oklab, diagonal(1.0f, scale, scale, 1.0f));
}

Result<ImageRecipe> grayscale(const ImageRecipe& recipe, const Context& context) {
  // Zeroing a and b leaves a neutral colour with the same OkLab lightness.
  return saturation_adjust(recipe, context, 0.0f);
}

Result<ImageRecipe> exposure_adjust(const ImageRecipe& recipe, const Context& context,
                                    float steps) {
  const ImageRecipe linear = ZB_TRY(convert_to_rgb(recipe, context, PixelEncoding::Linear));
  // For steps 1, k is 2; for steps -2, k is 0.25. The scaling acts on linear values, not encoded
  // ones.
  const float k = std::exp2(steps);
  return linear_transform(linear, diagonal(k, k, k, 1.0f));
}

Result<ImageRecipe> lightness_curve(const ImageRecipe& recipe, const Context& context,
                                    CurveType curve) {
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  // The curve is applied to the first channel, OkLab L; the other three curves are identities.
  return rgb_curve_internal(oklab, std::move(curve), CurveType::identity(), CurveType::identity(),
                            CurveType::identity(), true);
}

Result<SquareMatrix4> white_adaptation_matrix(XYZ white) {
  // A failure from XYZ::bradford is returned unchanged.
  const SquareMatrix3 bradford = ZB_TRY(XYZ::bradford(kD50White, white));
  // Starting from diagonal(0, 0, 0, 1) keeps alpha at 1 and leaves zeros between alpha and the XYZ
  // block, which the loop then overwrites.
  SquareMatrix4 m = diagonal(0.0f, 0.0f, 0.0f, 1.0f);
  for (size_t row = 0; row < 3; ++row)
    for (size_t col = 0; col < 3; ++col) m(row, col) = bradford(row, col);
  return m;
}

Result<ImageRecipe> target_white(const ImageRecipe& recipe, const Context& context, XYZ white) {
  // The matrix is built first, so a white that Bradford rejects fails before any conversion is
  // made.
  const SquareMatrix4 matrix = ZB_TRY(white_adaptation_matrix(white));
  const ImageRecipe xyz = ZB_TRY(convert_to_xyz_a(recipe, context));
  return linear_transform(xyz, matrix);
}

Result<ImageRecipe> vibrance_adjustment(const ImageRecipe& recipe, const Context& context,
                                        float strength) {
  // With strength 2 and chroma 0.04, sqrt gives 0.2 and the factor 0.8. The boost is then mix(2,
  // 1, 0.8) = 1.2, so chroma becomes 0.048.
  const ImageRecipe oklab = ZB_TRY(convert_to_oklab_a(recipe, context));
  std::vector<CustomTransformerShaderInput> inputs;
  // The name must match the identifier kVibranceBody reads; renaming one without the other breaks
  // the shader.
  inputs.push_back(ZB_TRY(CustomTransformerShaderInput::create(
      "vibrance_boost", CustomTransformerShaderInputType::Float{strength})));
  return color_transformer_shader(oklab, kVibranceBody, "", std::move(inputs));
}

}  // namespace zanbrel::builders
