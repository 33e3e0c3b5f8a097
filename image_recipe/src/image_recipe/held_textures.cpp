// The texture an image keeps alive.
#include "image_recipe/src/image_recipe/held_textures.hpp"

#include "image_recipe/src/image/image.hpp"

namespace zanbrel {

uint64_t held_texture_bytes(const Image& image) {
  const SharedTexture texture = image.texture();
  return texture ? texture->bytes() : 0;
}

}  // namespace zanbrel
