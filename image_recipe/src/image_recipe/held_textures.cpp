// The textures an image or a recipe keeps alive.
#include "image_recipe/src/image_recipe/held_textures.hpp"

#include "image_recipe/src/image/image.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"

namespace zanbrel {

uint64_t held_texture_bytes(const Image& image) {
  const SharedTexture texture = image.texture();
  return texture ? texture->bytes() : 0;
}

uint64_t held_texture_bytes(const ImageRecipe& recipe) { return recipe.held_texture_bytes(); }

}  // namespace zanbrel
