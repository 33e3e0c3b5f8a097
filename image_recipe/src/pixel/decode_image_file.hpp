// Decoding image file bytes of either kind, told apart by the PNG signature.
#pragma once

#include <span>
#include <variant>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/png/png_decode.hpp"

namespace zanbrel {

using DecodedImageFile = std::variant<DecodedPng, DecodedJpeg>;

// Fewer than 8 bytes: InternalUnexpected "Image has less than 8 bytes". Bytes starting with the
// PNG signature are decoded as PNG and never retried as JPEG; everything else goes to the JPEG
// decoder, which refuses what is not a JPEG.
Result<DecodedImageFile> decode_image_file(std::span<const uint8_t> bytes);

}  // namespace zanbrel
