// The GPU texture an image keeps alive, in bytes, for the result cache's byte
// budget. While a value holds them they are in use, so the texture pool's budget, which counts
// only the textures it has back, does not count them.
#pragma once

#include <cstdint>

namespace zanbrel {

class Image;

// The bytes of the image's texture, as the device counts them.
uint64_t held_texture_bytes(const Image& image);
}  // namespace zanbrel
