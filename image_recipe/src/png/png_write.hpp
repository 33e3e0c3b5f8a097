// Encoding a CPU texture as a PNG file that records its colour space.
#pragma once

#include <cstdint>
#include <vector>

#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "image_recipe/src/png/png_color_info.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"

namespace zanbrel {

// Rows top to bottom, pixels left to right, each pixel as its type writes it (big-endian).
template <class P>
std::vector<uint8_t> flatten_rows(const PixelRows<P>& rows) {
  std::vector<uint8_t> out;
  out.reserve(rows.size() * (rows.empty() ? 0 : rows.front().size()) * P::kBytes);
  for (const auto& row : rows)
    for (const P& pixel : row) pixel.write_bytes(out);
  return out;
}

class PngRowSource;

// The signature and every chunk before the image data, for `info` and the rows' size and pixel
// layout; PngWriteFailure for an empty image.
Result<std::vector<uint8_t>> png_header(const PngColorInfo& info, const PngRowSource& rows);

// Ends the file begun at `start` in `out`: the IEND chunk after a good `outcome`, else `out`
// cut back to `start`, so that no partial file is left; returns `outcome`.
Result<void> end_png_file(std::vector<uint8_t>& out, size_t start, Result<void> outcome);

// Appends a whole PNG file to `out`. Float textures are first converted to 16-bit RGBA (clamped
// to [0, 1]). Colour chunks: an embedded profile is written as iCCP named "_" (and then no sRGB
// chunk, since the two exclude each other and the profile is the more exact description);
// otherwise sRGB with gAMA 45455 and the standard cHRM only when the info holds exactly those;
// without sRGB, gAMA and cHRM as given. PngWriteFailure when the encoder refuses (for example
// an empty texture).
Result<void> write_png(std::vector<uint8_t>& out, const PngColorInfo& info,
                       const CPUTexture& texture);

// The same file, its row bands filtered and deflated side by side on `pool`; `out` and
// `texture` must outlive the task. The bytes equal those of the call above.
Task<Result<void>> write_png(std::vector<uint8_t>& out, PngColorInfo info,
                             const CPUTexture& texture, ThreadPool& pool);

}  // namespace zanbrel
