/*
 * Each builder asks ColorTransformerShaderOp's matching factory for one op built from the input
 * recipe and wraps it in a new recipe node through with_step, so every function here returns a
 * ColorTransformerShaderOp node and computes no pixels. The checked custom-shader builder scans
 * the caller's body and helpers first and delegates to the unchecked one only when the scan finds
 * nothing, so both build the same node for text that passes.
 */
#include "image_recipe/src/builders/color_step_builders.hpp"

#include "image_recipe/src/builders/forbidden_functions.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::builders {

namespace {

// All builders below go through this one place. The op is moved into a fresh node, so each call
// appends its own step even when two calls get equal arguments.
ImageRecipe with_step(ColorTransformerShaderOp op) {
  return ImageRecipe::make<ColorTransformerShaderOp>(std::move(op));
}

}  // namespace

ImageRecipe linear_transform(const ImageRecipe& recipe, const SquareMatrix4& matrix) {
  return with_step(ColorTransformerShaderOp::linear_transform(recipe, matrix));
}

ImageRecipe color_invert(const ImageRecipe& recipe) {
  return with_step(ColorTransformerShaderOp::color_invert(recipe));
}

ImageRecipe premultiply_alpha(const ImageRecipe& recipe) {
  return with_step(ColorTransformerShaderOp::premultiply_alpha(recipe));
}

ImageRecipe unpremultiply_alpha(const ImageRecipe& recipe) {
  return with_step(ColorTransformerShaderOp::unpremultiply_alpha(recipe));
}

ImageRecipe cube_root_signed(const ImageRecipe& recipe) {
  return with_step(ColorTransformerShaderOp::cube_root_signed(recipe));
}

ImageRecipe cubed(const ImageRecipe& recipe) {
  return with_step(ColorTransformerShaderOp::cubed(recipe));
}

Result<ImageRecipe> color_transformer_shader(const ImageRecipe& recipe, std::string function_body,
                                             std::string helpers,
                                             std::vector<CustomTransformerShaderInput> inputs) {
  // Both texts are scanned because the helpers sit at module scope and the body can call them. The
  // first forbidden name found becomes the error's payload, and no node is built.
  if (auto forbidden = find_forbidden_function(function_body, helpers)) {
    return fail(errors::ImageRecipeCustomShaderForbiddenFunction{std::move(*forbidden)});
  }
  return color_transformer_shader_unchecked(recipe, std::move(function_body), std::move(helpers),
                                            std::move(inputs));
}

// No scan runs here, so a texture read in this WGSL is passed through unchanged. Text from a
// caller must go through color_transformer_shader instead.
ImageRecipe color_transformer_shader_unchecked(const ImageRecipe& recipe, std::string function_body,
                                               std::string helpers,
                                               std::vector<CustomTransformerShaderInput> inputs) {
  return with_step(ColorTransformerShaderOp::custom(recipe, std::move(function_body),
                                                    std::move(helpers), std::move(inputs)));
}

}  // namespace zanbrel::builders
