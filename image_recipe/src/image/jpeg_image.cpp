#include "image_recipe/src/image/jpeg_image.hpp"

#include <optional>
#include <utility>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "image_recipe/src/texture/upload_budget.hpp"

namespace zanbrel {

Result<JPEGImage> JPEGImage::new_from_bytes(const Context& context,
                                            std::span<const uint8_t> bytes) {
  // An image whose texture the GPU memory budget cannot hold is refused from its headers, before
  // any of its pixels are decoded.
  const JpegHeaderCheck fits_budget = [&](const JpegSampleLayout& layout) {
    return check_upload_fits_budget(context, layout.width, layout.height, layout.bit_depth);
  };
  DecodedJpeg decoded = ZB_TRY(decode_jpeg(bytes, fits_budget));
  const DecodedSamples& s = decoded.samples;
  TextureHandle texture = ZB_TRY(bytes_to_texture(context, s.bytes, s.width, s.height, s.color_type,
                                                  s.bit_depth, std::nullopt, std::nullopt));
  return JPEGImage(ColorProfile(std::move(decoded.profile)),
                   std::make_shared<const TextureHandle>(std::move(texture)), decoded.orientation);
}

}  // namespace zanbrel
