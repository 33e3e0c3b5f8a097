// The true foreground colour of every pixel of an image, given a soft matte (its alpha is the
// foreground's coverage), so that a cut-out does not keep the background bleeding through its
// soft edges. Built from recipe operations only: matte-weighted colours blurred wide (radius
// 45) for a coarse estimate, then narrow (radius 3) for the final one, each estimate solving
// image = alpha x foreground + (1 - alpha) x background around the pixel.
#pragma once

#include <cstdint>

#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// The image in linear RGB with straight alpha: the estimated foreground colour, alpha the
// matte's alpha times the image's. Only the image's conversion can fail.
Result<ImageRecipe> refine_foreground(const ImageRecipe& image, const Context& context,
                                      const ImageRecipe& matte);

namespace refine_foreground_detail {

// Horizontal then vertical box of 2 x radius + 1 taps of 1 / n, converting nothing.
Result<ImageRecipe> raw_box_blur(const ImageRecipe& recipe, int32_t radius);

}  // namespace refine_foreground_detail

}  // namespace zanbrel::builders
