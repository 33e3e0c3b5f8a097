// The GPU textures an image or a recipe keeps alive, in bytes, for the result cache's byte
// budget. While a value holds them they are in use, so the texture pool's budget, which counts
// only the textures it has back, does not count them.
#pragma once

#include <cstdint>

namespace zanbrel {

class Image;
class ImageRecipe;

// The bytes of the image's texture, as the device counts them.
uint64_t held_texture_bytes(const Image& image);
// The bytes of the textures of the recipe's image and texture roots, as its nodes counted them
// when they were built: a texture reached along several paths counts once for each. Inputs of
// caller-written shaders are not followed.
uint64_t held_texture_bytes(const ImageRecipe& recipe);

}  // namespace zanbrel
