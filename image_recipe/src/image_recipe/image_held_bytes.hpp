// What an image keeps alive, in bytes, for the result cache's byte budget: its GPU texture and
// its embedded ICC profile, which may be several megabytes beside a one-pixel texture. While a
// value holds the texture it is in use, so the texture pool's budget, which counts only the
// textures it has back, does not count it.
#pragma once

#include <cstdint>

namespace zanbrel {

class Image;

// The bytes of the image's texture, as the device counts them, and of its ICC profile unless
// that is built in (and so kept by the process whatever holds it).
uint64_t image_held_bytes(const Image& image);

}  // namespace zanbrel
