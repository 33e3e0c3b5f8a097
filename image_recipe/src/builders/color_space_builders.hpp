// Bringing a recipe into the colour representation an effect works in. Conversions compute no
// pixels: they append the planned conversion steps as recipe nodes.
#pragma once

#include "color/src/pixel_encoding.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::builders {

// The recipe converted to `target`; unchanged in meaning when it is there already. Errors of
// the recipe's representation and of the planning pass through.
Result<ImageRecipe> convert_to_color_representation(const ImageRecipe& recipe,
                                                    const Context& context,
                                                    const ColorRepresentation& target);

// An RGB representation with `encoding`: an RGB recipe keeps its own primaries (a passthrough
// when the encoding is already the one asked for); other models, and RGB profiles that cannot
// hold the encoding (a gamma-1 space asked for encoded values), become the built-in sRGB ICC
// profile.
Result<ImageRecipe> convert_to_rgb(const ImageRecipe& recipe, const Context& context,
                                   PixelEncoding encoding);

// To OkLab with alpha (encoded): components L, a, b, alpha.
Result<ImageRecipe> convert_to_oklab_a(const ImageRecipe& recipe, const Context& context);

// To D50 XYZ with alpha (linear).
Result<ImageRecipe> convert_to_xyz_a(const ImageRecipe& recipe, const Context& context);

}  // namespace zanbrel::builders
