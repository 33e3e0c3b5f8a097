// Sniffing the file kind and handing the bytes to its decoder.
#include "image_recipe/src/pixel/decode_image_file.hpp"

#include <algorithm>

#include "image_recipe/src/png/png_chunks.hpp"

namespace zanbrel {

Result<DecodedImageFile> decode_image_file(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8) return internal_error("Image has less than 8 bytes");
  if (std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature))
    return DecodedImageFile(ZB_TRY(decode_png(bytes)));
  return DecodedImageFile(ZB_TRY(decode_jpeg(bytes)));
}

}  // namespace zanbrel
