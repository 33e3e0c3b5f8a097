/*
 * Chooses a decoder for encoded image bytes by their first eight bytes: the PNG signature selects
 * PNG, anything else selects JPEG.
 */
#include "image_recipe/src/image/image.hpp"

#include <algorithm>

#include "image_recipe/src/png/png_chunks.hpp"

namespace zanbrel {

Result<Image> Image::new_from_bytes(const Context& context, std::span<const uint8_t> bytes) {
  if (bytes.size() < 8) return internal_error("Image has less than 8 bytes");
  if (std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature)) {
    return Image(ZB_TRY(PngImage::new_from_bytes(context, bytes)));
  }
  return Image(ZB_TRY(JPEGImage::new_from_bytes(context, bytes)));
}

}  // namespace zanbrel
