/*
 * Makes the nodes where recipe trees start and the two nodes that change no pixel. Each one wraps
 * its arguments in a single new op. The one exception is `root`, which may add an orientation node
 * over the image root.
 */
#include "image_recipe/src/builders/recipe_roots.hpp"

#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/image_recipe/image_root_op.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"

namespace zanbrel::builders {

Result<ImageRecipe> root(SharedImage image) {
  // Read before `image` is moved into the root.
  const uint8_t orientation = image->orientation();
  ImageRecipe bare = ImageRecipe::make<ImageRootOp>(std::move(image));
  // EXIF orientations 2 to 8 each name a flip, a rotation or both; the change's code is the
  // orientation minus 2.
  if (orientation >= 2 && orientation <= 8)
    return modify_orientation(bare, static_cast<OrientationChange>(orientation - 2));
  return bare;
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
