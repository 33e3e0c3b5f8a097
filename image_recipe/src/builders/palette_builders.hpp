// Builders that recolour a composition with given colours in OkLab: every pixel replaced by the
// nearest colour of a palette, or by one of two colours split at a lightness threshold. The
// colours are converted with the same planner as images, so a colour and an image in the same
// representation mean the same thing.
#pragma once

#include <span>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// Each pixel takes the L, a and b of the nearest palette colour (Euclidean in OkLab; the earlier
// colour on a tie) and keeps its own alpha. The result is in OkLab. InvalidInput for an empty
// palette (nothing to be nearest to), then the first colour conversion error, then the input's.
// More than 64 colours build, but the render refuses them when it binds the shader's array.
Result<ImageRecipe> palette_reduction(const ImageRecipe& recipe, const Context& context,
                                      std::span<const ProfiledColor> palette);

// Each pixel replaced whole, alpha included, by color_1 where its OkLab L is below `threshold`
// and by color_2 otherwise. The result is in OkLab. Conversion errors of color_1, color_2 and the
// input, in that order.
Result<ImageRecipe> duotone(const ImageRecipe& recipe, const Context& context,
                            const ProfiledColor& color_1, const ProfiledColor& color_2,
                            float threshold);

}  // namespace zanbrel::builders
