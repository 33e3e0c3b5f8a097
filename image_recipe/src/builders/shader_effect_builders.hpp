// Builders of the recipe operations that run caller-written WGSL as a whole pass: a freeform
// image over bounds, a point effect around a centre and a spacial effect reaching a bounded
// distance. They check what the operations cannot: the effect's reach (finite and not negative)
// and, after it, the forbidden texture functions (see forbidden_functions.hpp). The WGSL itself
// is validated only when the pass is built.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/image_recipe/custom_shader_input.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel::builders {

// The body is that of "render_freeform(canvas_position)"; the image covers `bounds` in
// `working_color_representation`. ImageRecipeCustomShaderForbiddenFunction for a forbidden call.
Result<ImageRecipe> freeform_shader(std::string function_body, std::string helpers,
                                    const Bounds2f& bounds,
                                    ColorRepresentation working_color_representation,
                                    std::vector<CustomTransformerShaderInput> inputs);

// The body is that of "execute_point_effect(position, distance_from_center)", run within
// `effect_radius` of the centre. InvalidInput "effect_radius must be finite and non-negative,
// got {value}" (-0 passes), then the forbidden-function error.
Result<ImageRecipe> point_effect_shader(const ImageRecipe& recipe, std::string function_body,
                                        std::string helpers,
                                        std::array<float, 2> effect_center_point,
                                        std::vector<CustomTransformerShaderInput> inputs,
                                        float effect_radius);

// The body computes every pixel from "position"; it samples at most `max_displacement` away.
// InvalidInput "max_displacement must be finite and non-negative, got {value}", then the
// forbidden-function error.
Result<ImageRecipe> spacial_effect_shader(const ImageRecipe& recipe, std::string function_body,
                                          std::string helpers,
                                          std::vector<CustomTransformerShaderInput> inputs,
                                          float max_displacement);

}  // namespace zanbrel::builders
