// What an image keeps alive.
#include "image_recipe/src/image_recipe/image_held_bytes.hpp"

#include "image_recipe/src/image/image.hpp"
#include "kit/src/saturating.hpp"

namespace zanbrel {

// Adds texture bytes (zero without a texture) to profile bytes, capping at UINT64_MAX instead of
// wrapping around.
uint64_t image_held_bytes(const Image& image) {
  const SharedTexture texture = image.texture();
  return saturating_add(texture ? texture->bytes() : 0, image.color_profile().held_bytes());
}

}  // namespace zanbrel
