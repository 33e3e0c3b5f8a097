// The GPU memory an image upload takes, known from the image's header alone, so that a decoder
// can refuse an image the budget cannot hold before it decodes a single pixel.
#pragma once

#include <cstdint>

#include "image_recipe/src/texture/texture_format.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

class Context;

// The size an image is uploaded at: its own, or the scaled_size reduction when a side exceeds
// `max`.
struct UploadExtent {
  uint32_t width{};
  uint32_t height{};
  bool reduced{};
};
UploadExtent upload_extent(uint32_t width, uint32_t height, uint32_t max);

// The texture format the upload makes for samples of `bit_depth` bits: RGBA8Unorm up to 8 bits,
// RGBA16Float above.
TextureFormat upload_format(uint8_t bit_depth);

// Context::check_gpu_memory for one upload: the texture and, beside it for the copy, the staging
// buffer of `height` rows of `bytes_per_row`.
Result<void> check_upload_gpu_memory(const Context& context, TextureFormat format, uint32_t width,
                                     uint32_t height, uint32_t bytes_per_row);

// Whether the upload of a decoded image of this header would pass the GPU memory budget, judged
// at the size and format the upload will actually make (after any reduction to the context's
// maximum side): the budget's own InvalidInput when not; TextureTooLarge when the reduction
// would leave a side of 0 pixels. Every colour type becomes four channels on the GPU, so only
// the sample depth picks the format. Reads the device's limits and nothing else.
Result<void> check_upload_fits_budget(const Context& context, uint32_t width, uint32_t height,
                                      uint8_t bit_depth);

}  // namespace zanbrel
