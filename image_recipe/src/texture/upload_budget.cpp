/*
 * Works out what an upload will cost from the image size and sample depth alone. upload_extent
 * gives the size after any reduction, and upload_format gives the texture format.
 * check_upload_gpu_memory asks the context whether that texture plus its staging buffer fit the
 * budget. check_upload_fits_budget chains these three. upload in upload.cpp calls the same
 * helpers, so the estimate uses the same rules as the real upload.
 */
#include "image_recipe/src/texture/upload_budget.hpp"

#include <fmt/format.h>

#include <optional>

#include "image_recipe/src/texture/downscale.hpp"
#include "kit/src/context.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

UploadExtent upload_extent(uint32_t width, uint32_t height, uint32_t max) {
  // No reduction when both sides are within max. With max 8192, an 8192 × 100 image stays as it
  // is.
  if (width <= max && height <= max) return {width, height, false};
  const ScaledSize size = scaled_size(width, height, max);
  return {size.width, size.height, true};
}

TextureFormat upload_format(uint8_t bit_depth) {
  return bit_depth <= 8 ? TextureFormat::RGBA8Unorm : TextureFormat::RGBA16Float;
}

Result<void> check_upload_gpu_memory(const Context& context, TextureFormat format, uint32_t width,
                                     uint32_t height, uint32_t bytes_per_row) {
  // For example, a 1000 × 1000 RGBA8 image needs 4,000,000 texture bytes. Its 4000-byte rows pad
  // to 4096, adding 4,096,000 staging bytes.
  const uint64_t texture_bytes =
      uint64_t(width) * height * gpu::bytes_per_texel(gpu_format(format));
  const uint64_t staging_bytes = uint64_t(bytes_per_row) * height;
  return context.check_gpu_memory(texture_bytes + staging_bytes,
                                  fmt::format("uploading a {} x {} image", width, height));
}

Result<void> check_upload_fits_budget(const Context& context, uint32_t width, uint32_t height,
                                      uint8_t bit_depth) {
  // Every colour type becomes four channels on the GPU, so only the depth picks the format.
  const uint32_t max = context.max_texture_dimensions();
  const UploadExtent extent = upload_extent(width, height, max);
  const TextureFormat format = upload_format(bit_depth);
  const std::optional<uint32_t> bytes_per_row =
      padded_bytes_per_row(uint64_t(extent.width) * gpu::bytes_per_texel(gpu_format(format)));
  // A reduction that leaves a zero side, or rows too wide to pad, means the image cannot be
  // uploaded at all. An unreduced zero side passes here because the decoder refuses it.
  if (extent.width == 0 || extent.height == 0 || !bytes_per_row) {
    if (extent.reduced) return fail(errors::TextureTooLarge{max, width, height});
    return {};  // a zero side is the decoder's to refuse
  }
  return check_upload_gpu_memory(context, format, extent.width, extent.height, *bytes_per_row);
}

}  // namespace zanbrel
