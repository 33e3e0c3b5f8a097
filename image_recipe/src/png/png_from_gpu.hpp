// Encoding a GPU texture as a PNG file without a CPU copy of the whole image.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/src/texture.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/png/png_color_info.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class Context;

// Appends the PNG file of `texture` to `out`: the rows come back a strip of at most
// `strip_bytes` at a time, and each strip's row bands are filtered and deflated on the
// context's pool while the next strip is read, so that the image is never held whole on the CPU.
// The bytes equal those of write_png on cpu_texture_from_gpu's copy. The errors of both; on
// failure `out` is left as it was. `out` must outlive the task.
Task<Result<void>> write_png_from_gpu(std::vector<uint8_t>& out, PngColorInfo info, Context context,
                                      gpu::Texture texture,
                                      uint64_t strip_bytes = kReadbackStripBytes);

}  // namespace zanbrel
