// Builders that append one per-pixel colour step to a recipe. A colour step never changes the
// representation the recipe reports: the values are read in whatever representation the input
// has, so callers convert first where the step's maths needs a particular one.
#pragma once

#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel::builders {

// out = matrix * (c0, c1, c2, alpha), the matrix stored row by row; the identity still appends
// its step.
ImageRecipe linear_transform(const ImageRecipe& recipe, const SquareMatrix4& matrix);
// (1 - c0, 1 - c1, 1 - c2, alpha).
ImageRecipe color_invert(const ImageRecipe& recipe);
ImageRecipe premultiply_alpha(const ImageRecipe& recipe);
// Transparent black where alpha is at most 1e-6.
ImageRecipe unpremultiply_alpha(const ImageRecipe& recipe);
ImageRecipe cube_root_signed(const ImageRecipe& recipe);
ImageRecipe cubed(const ImageRecipe& recipe);

// A caller-written step: `function_body` receives "input: vec4<f32>" and returns a vec4<f32>,
// with `helpers` at module scope and `inputs` bound under their names, in list order.
// ImageRecipeCustomShaderForbiddenFunction "Custom shader uses forbidden function: textureLoad("
// (or "textureDimensions(") when either text calls one (see forbidden_functions.hpp). The WGSL
// is validated only when the fused shader is built.
Result<ImageRecipe> color_transformer_shader(const ImageRecipe& recipe, std::string function_body,
                                             std::string helpers,
                                             std::vector<CustomTransformerShaderInput> inputs);
// The same without the check: only for the program's own WGSL, such as lookup-table steps that
// read their table with textureLoad.
ImageRecipe color_transformer_shader_unchecked(const ImageRecipe& recipe, std::string function_body,
                                               std::string helpers,
                                               std::vector<CustomTransformerShaderInput> inputs);

}  // namespace zanbrel::builders
