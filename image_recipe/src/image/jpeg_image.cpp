#include "image_recipe/src/image/jpeg_image.hpp"

#include <new>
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
    return check_upload_fits_budget(context, layout.width, layout.height, layout.color_type,
                                    layout.bit_depth);
  };
  DecodedJpeg decoded = ZB_TRY(decode_jpeg(bytes, fits_budget));
  const DecodedSamples& s = decoded.samples;
  std::optional<Result<TextureHandle>> uploaded;
  try {
    uploaded = bytes_to_texture(context, s.bytes, s.width, s.height, s.color_type, s.bit_depth,
                                std::nullopt, std::nullopt);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_for_image(s.width, s.height));
  }
  TextureHandle texture = ZB_TRY(std::move(*uploaded));
  return JPEGImage(ColorProfile(std::move(decoded.profile)),
                   std::make_shared<const TextureHandle>(std::move(texture)), decoded.orientation);
}

}  // namespace zanbrel
