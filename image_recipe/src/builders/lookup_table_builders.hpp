// Builders of the lookup-table steps that conversions through ICC profiles append: a three-input
// table (interpolated trilinearly over its domain) and a four-input table read as CMYK. Each
// uploads its table into a texture at once and appends one colour step that reads it; the step's
// WGSL is the program's own and reads the texture with textureLoad, so it is built without the
// forbidden-function check.
#pragma once

#include "image_recipe/src/image_recipe/color_conversion_step.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// The input brought into the table's input representation where it names one, then each pixel's
// first three components looked up (clamped to the domain) with alpha kept. The conversion's and
// the upload's errors unchanged.
Result<ImageRecipe> clut(const ImageRecipe& recipe, const Context& context, const Clut& table);

// The four components read as (c, m, y, k) in 0..1 and looked up; alpha becomes 1, since the
// fourth input is K. The input is not converted. The upload's error unchanged.
Result<ImageRecipe> clut_4_channel_to_3_channel(const ImageRecipe& recipe, const Context& context,
                                                const Clut4ChannelTo3Channel& table);

}  // namespace zanbrel::builders
