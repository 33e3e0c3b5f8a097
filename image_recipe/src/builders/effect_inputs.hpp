// Named shader inputs of the fixed effects, one value each under a name the effect's WGSL reads
// (the names are the builders' own constants, so making an input cannot fail for them), and the
// crop back to the input's bounds that some effects end with.
#pragma once

#include <array>
#include <string>

#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

CustomTransformerShaderInput effect_input(std::string name, CustomTransformerShaderInputType type);
CustomTransformerShaderInput float_input(std::string name, float value);
CustomTransformerShaderInput int_input(std::string name, int32_t value);
CustomTransformerShaderInput vector2f_input(std::string name, float x, float y);
CustomTransformerShaderInput bounds_input(std::string name, const Bounds2f& bounds);
CustomTransformerShaderInput vector4f_input(std::string name, std::array<float, 4> value);
CustomTransformerShaderInput image_input(std::string name, const ImageRecipe& recipe);

// True when all four numbers of `bounds` are finite.
bool finite_bounds(const Bounds2f& bounds);

// The effect cropped back to `bounds` when they are finite; infinite bounds are not cropped.
// The crop's error ("crop rect must have a positive area") unchanged.
Result<ImageRecipe> cropped_if_finite(const ImageRecipe& effect, const Context& context,
                                      const Bounds2f& bounds);

}  // namespace zanbrel::builders
