#include "image_recipe/src/image/jpeg_image.hpp"

#include <optional>
#include <utility>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/texture/upload.hpp"

namespace zanbrel {

Result<JPEGImage> JPEGImage::new_from_bytes(const Context& context,
                                            std::span<const uint8_t> bytes) {
  DecodedJpeg decoded = ZB_TRY(decode_jpeg(bytes));
  const DecodedSamples& s = decoded.samples;
  TextureHandle texture = ZB_TRY(bytes_to_texture(context, s.bytes, s.width, s.height, s.color_type,
                                                  s.bit_depth, std::nullopt, std::nullopt));
  return JPEGImage(ColorProfile(std::move(decoded.profile)),
                   std::make_shared<const TextureHandle>(std::move(texture)), decoded.orientation);
}

}  // namespace zanbrel
