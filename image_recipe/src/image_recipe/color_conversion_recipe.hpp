// Colour conversion of compositions: the planned steps appended to a recipe as nodes. Colour
// steps become colour-transformer operations, labels become representation markers, and ICC
// lookup tables are uploaded into textures at once and read by a colour step.
#pragma once

#include "image_recipe/src/image_recipe/color_conversion.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel {

// The recipe converted so that its output is in `target` (see color_convert_if_needed for the
// chain). Conversions already satisfied return the recipe unchanged. The recipe's own
// representation error, planning errors and lookup-table upload errors are returned.
Result<ImageRecipe> color_convert_if_needed(const Context& context, ImageRecipe recipe,
                                            const ColorRepresentation& target);

// Every step of `chain`, in order, as a node over `recipe`.
Result<ImageRecipe> apply_color_conversion(const Context& context, ImageRecipe recipe,
                                           const ColorConversionChain& chain);

// The WGSL of the lookup-table and connection-space steps, each a colour-step body taking
// "input: vec4<f32>" and reading the texture input named "clut" where it has one.
std::string clut_3_channel_wgsl(const Clut& table);
std::string clut_4_channel_wgsl(const Clut4ChannelTo3Channel& table);
std::string pcs_lab_to_xyz_wgsl();

}  // namespace zanbrel
