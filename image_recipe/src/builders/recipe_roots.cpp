#include "image_recipe/src/builders/recipe_roots.hpp"

#include <fmt/format.h>

#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel::builders {

namespace {

// EXIF orientations 2 to 8 each name a flip, a rotation or both.
bool needs_orientation_change(uint8_t orientation) { return orientation >= 2 && orientation <= 8; }

}  // namespace

Result<ImageRecipe> root(SharedImage image) {
  const uint8_t orientation = image->orientation();
  if (needs_orientation_change(orientation)) {
    // Rendering the bare root would show the image mirrored or turned: refuse instead.
    return internal_error(fmt::format(
        "Image with EXIF orientation {} needs an orientation change, which is not available yet",
        orientation));
  }
  return ImageRecipe::make<ImageRootOp>(std::move(image));
}

Result<ImageRecipe> root_from_image(Image image) { return root(share_image(std::move(image))); }

ImageRecipe texture_root(TiledTexture::SharedTexture texture, ColorRepresentation representation) {
  return ImageRecipe::make<TextureRootOp>(TiledOrHandle(std::move(texture)),
                                          std::move(representation));
}

ImageRecipe passthrough(const ImageRecipe& recipe) {
  return ImageRecipe::make<PassthroughOp>(recipe);
}

ImageRecipe mark_color_representation(const ImageRecipe& recipe,
                                      ColorRepresentation representation) {
  return ImageRecipe::make<MarkColorRepresentationOp>(recipe, std::move(representation));
}

}  // namespace zanbrel::builders
