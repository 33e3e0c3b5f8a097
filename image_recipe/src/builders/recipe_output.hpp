// From a composition to pixels a caller keeps: a rendered image, or the bytes of a PNG file.
#pragma once

#include <cstdint>
#include <vector>

#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Renders the recipe in encoded RGB (its own RGB primaries where it has them, else the sRGB
// ICC profile) under one of the context's render permits and wraps the texture as a PNG-kind
// image in the rendered profile. Errors of the conversion and of the render are returned
// unchanged; InternalUnexpected "Expected render output texture" when the root drew elsewhere.
Task<Result<Image>> render_recipe_to_image(ImageRecipe recipe, Context context);

// The PNG file of a PNG-kind image: its texture read back and encoded with the colour chunks
// that describe it (an ICC profile, or the sRGB chunk). 8-bit textures give 8-bit files, float
// textures 16-bit ones. Readback and encoder errors are returned unchanged.
Task<Result<std::vector<uint8_t>>> png_image_to_png_bytes(PngImage image, Context context);

// render_recipe_to_image, then png_image_to_png_bytes: what a caller asking for a composition's
// pixels as a file gets. No partial file is ever returned.
Task<Result<std::vector<uint8_t>>> render_recipe_to_png_bytes(ImageRecipe recipe, Context context);

}  // namespace zanbrel
