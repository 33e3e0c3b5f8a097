// Named shader inputs of the fixed effects: one value each, under a name the effect's WGSL
// reads. The names are the builders' own constants, so making an input cannot fail for them.
#pragma once

#include <array>
#include <string>

#include "image_recipe/src/image_recipe/custom_shader_input.hpp"

namespace zanbrel::builders {

CustomTransformerShaderInput float_input(std::string name, float value);
CustomTransformerShaderInput int_input(std::string name, int32_t value);
CustomTransformerShaderInput vector2f_input(std::string name, float x, float y);
CustomTransformerShaderInput bounds_input(std::string name, const Bounds2f& bounds);
CustomTransformerShaderInput vector4f_input(std::string name, std::array<float, 4> value);
CustomTransformerShaderInput image_input(std::string name, const ImageRecipe& recipe);

// True when all four numbers of `bounds` are finite.
bool finite_bounds(const Bounds2f& bounds);

}  // namespace zanbrel::builders
