// Where recipe trees start (a decoded image, an existing texture) and the two nodes that change
// no pixel: a neutral passthrough and a relabelling of the colour representation.
//
// Builder convention, shared by every builder in this folder: the input recipe is read, never
// changed; the result is a new recipe whose top node performs the effect, or the first error.
#pragma once

#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel::builders {

// An image root over the shared image (the image is not copied), turned upright: an EXIF
// orientation of 2 to 8 adds the matching orientation change over the root; orientation 1, any
// other value, and every PNG image give the bare root. Cannot fail (the result type stays for
// callers).
Result<ImageRecipe> root(SharedImage image);
// The image put behind a new shared handle, then `root`.
Result<ImageRecipe> root_from_image(Image image);
// A root over an existing texture whose pixels are in `representation`.
ImageRecipe texture_root(TiledTexture::SharedTexture texture, ColorRepresentation representation);
// A new node with the same pixels and representation (and a hash of its own).
ImageRecipe passthrough(const ImageRecipe& recipe);
// The same pixels declared to be in `representation`.
ImageRecipe mark_color_representation(const ImageRecipe& recipe,
                                      ColorRepresentation representation);

}  // namespace zanbrel::builders
