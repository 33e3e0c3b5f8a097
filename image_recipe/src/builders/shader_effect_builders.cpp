// Checks and operations of the caller-written pass builders.
#include "image_recipe/src/builders/shader_effect_builders.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "image_recipe/src/builders/forbidden_functions.hpp"
#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"
#include "kit/src/float_format.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::builders {
namespace {

// -0 compares equal to 0 and passes.
Result<void> check_reach(std::string_view name, float value) {
  // Infinities and NaN fail isfinite. The negated compare then refuses every negative value except
  // -0; for example, 2.5 passes and -0.1 fails.
  if (std::isfinite(value) && !(value < 0.0f)) return {};
  // The message names the argument and the value as format_float writes it.
  return fail(errors::InvalidInput{
      fmt::format("{} must be finite and non-negative, got {}", name, format_float(value))});
}

Result<void> check_snippet(std::string_view function_body, std::string_view helpers) {
  // The name found, with its "(", becomes the error's payload, so the caller sees which call was
  // refused.
  if (auto forbidden = find_forbidden_function(function_body, helpers))
    return fail(errors::ImageRecipeCustomShaderForbiddenFunction{std::move(*forbidden)});
  return {};
}

}  // namespace

Result<ImageRecipe> freeform_shader(std::string function_body, std::string helpers,
                                    const Bounds2f& bounds,
                                    ColorRepresentation working_color_representation,
                                    std::vector<CustomTransformerShaderInput> inputs) {
  // A freeform pass has no input recipe and no reach, so the snippet is its only check.
  ZB_TRY_VOID(check_snippet(function_body, helpers));
  return ImageRecipe::make<FreeformShaderOp>(
      ShaderSnippet{std::move(function_body), std::move(helpers), std::move(inputs)},
      std::move(working_color_representation), bounds);
}

Result<ImageRecipe> point_effect_shader(const ImageRecipe& recipe, std::string function_body,
                                        std::string helpers,
                                        std::array<float, 2> effect_center_point,
                                        std::vector<CustomTransformerShaderInput> inputs,
                                        float effect_radius) {
  // The reach is checked before the snippet, so a bad radius is reported even when the snippet is
  // also forbidden.
  ZB_TRY_VOID(check_reach("effect_radius", effect_radius));
  ZB_TRY_VOID(check_snippet(function_body, helpers));
  // The centre point is stored without any check.
  return ImageRecipe::make<PointEffectShaderOp>(recipe, std::move(function_body),
                                                std::move(helpers), effect_center_point,
                                                std::move(inputs), effect_radius);
}

Result<ImageRecipe> spacial_effect_shader(const ImageRecipe& recipe, std::string function_body,
                                          std::string helpers,
                                          std::vector<CustomTransformerShaderInput> inputs,
                                          float max_displacement) {
  // Same order as point_effect_shader: the number first, then the snippet.
  ZB_TRY_VOID(check_reach("max_displacement", max_displacement));
  ZB_TRY_VOID(check_snippet(function_body, helpers));
  return ImageRecipe::make<SpacialEffectShaderOp>(
      recipe, std::move(function_body), std::move(helpers), std::move(inputs), max_displacement);
}

}  // namespace zanbrel::builders
