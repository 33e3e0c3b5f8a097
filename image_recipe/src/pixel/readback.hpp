// Copying a GPU texture's pixels into a CPUTexture: the only way pixels leave the GPU. Rows are
// copied into a mappable buffer padded to 256 bytes per row, the buffer is mapped
// asynchronously, and the mapped rows are read straight into pixel rows. A large texture comes
// back a strip of rows at a time through one buffer of a few mebibytes, mapped again for every
// strip: on a driver whose GPU memory is the process's own, a buffer of the whole image would
// double what the readback costs, and the driver frees it only after later GPU work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "gpu/src/texture.hpp"
#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "image_recipe/src/texture/texture_format.hpp"
#include "kit/src/error.hpp"
#include "kit/src/gpu_texture_device.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

class Context;

// How the pixels of one texture lie in the readback buffer: `height` rows, row r starting at
// r * padded_row_bytes, its first row_bytes bytes being the pixels.
struct ReadbackLayout {
  TextureFormat format{};
  uint32_t bytes_per_pixel = 0;
  uint32_t row_bytes = 0;
  uint32_t padded_row_bytes = 0;
  uint64_t total_bytes = 0;
};

// UnsupportedTextureFormat for a GPU format other than rgba8unorm, rgba16float, rgba32float.
Result<TextureFormat> readback_format(gpu::TextureFormat format);

// Row lengths in 32-bit arithmetic, the total in 64-bit, so tall images do not overflow.
ReadbackLayout readback_layout(TextureFormat format, uint32_t width, uint32_t height);

// BufferTooLarge when the layout's buffer is larger than `max_buffer_size`; equal fits.
Result<void> check_readback_size(const ReadbackLayout& layout, uint64_t max_buffer_size);

// Cuts each row's first `row_bytes` bytes into pixels of P (a shorter remainder is ignored);
// multi-byte values are little-endian, as the GPU stores them. The caller guarantees that
// height rows of padded_row_bytes fit in `mapped`.
template <class P>
PixelRows<P> load_rows(uint32_t height, std::span<const std::byte> mapped,
                       uint32_t padded_row_bytes, uint32_t row_bytes) {
  static_assert(sizeof(P) == P::kBytes, "a pixel is its channels, without padding");
  const size_t width = row_bytes / P::kBytes;
  PixelRows<P> rows;
  rows.reserve(height);
  for (uint32_t r = 0; r < height; ++r) {
    std::vector<P> pixels(width);
    std::memcpy(pixels.data(), mapped.data() + size_t{r} * padded_row_bytes, width * P::kBytes);
    rows.push_back(std::move(pixels));
  }
  return rows;
}

// Nothing when `texture` was made on the device `context` works on and that device works; else
// the device-lost error (of Context::check_device, or for a texture of another device).
Result<void> made_on_device_of(const Context& context, const gpu::Texture& texture);

// A pooled rgba32float copy of `texture` drawn by a full-screen triangle: every texel unchanged,
// widened to single precision. Submitted before returning.
Result<TextureHandle> convert_to_rgba32float(const Context& context, const gpu::Texture& texture);

// On the OpenGL backend a half-float texture cannot be copied into a buffer reliably, so it is
// first drawn into a pooled rgba32float texture, which is returned (and read instead). Nothing
// on any other backend or for any other format. Pool and pipeline errors are returned unchanged.
Result<std::optional<TextureHandle>> readback_ready(const Context& context,
                                                    const gpu::Texture& texture,
                                                    TextureFormat format);

// The most a readback buffer holds: rows of a larger texture come back in strips of this size.
inline constexpr uint64_t kReadbackStripBytes = uint64_t{2} << 20;

// The pixel type a texture of `format` comes back as.
CPUTexture::Kind readback_kind(TextureFormat format);

// Reads one texture back a strip of rows at a time through one mappable buffer of at most
// `strip_bytes` (at least one padded row), made once and mapped again for every strip.
class TextureRowReader {
 public:
  // The errors of cpu_texture_from_gpu, found before anything is copied; the OpenGL widening
  // draw, when the backend needs it, is submitted here.
  static Result<TextureRowReader> make(const Context& context, const gpu::Texture& texture,
                                       uint64_t strip_bytes = kReadbackStripBytes);
  TextureRowReader(TextureRowReader&&) noexcept;
  TextureRowReader& operator=(TextureRowReader&&) noexcept;
  ~TextureRowReader();

  uint32_t width() const;
  uint32_t height() const;
  // The format the rows come back in (rgba32float after the OpenGL widening draw).
  TextureFormat format() const;
  // The most rows one read returns.
  uint32_t strip_rows() const;

  // Texture rows [begin, end), at most strip_rows() of them, row 0 being texture row `begin`.
  // The reader must outlive the task, and one read must end before the next starts (they share
  // the buffer). InternalUnexpected for rows outside the texture or a failed copy or mapping;
  // the device-lost error once the device the reader was made on is lost.
  Task<Result<CPUTexture::Rows>> read(uint32_t begin, uint32_t end) const;

 private:
  struct State;
  explicit TextureRowReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Texture rows [begin, end), any number of them, read strip by strip through `reader`, which
// must outlive the task. The errors of TextureRowReader::read.
Task<Result<CPUTexture::Rows>> read_rows(const TextureRowReader& reader, uint32_t begin,
                                         uint32_t end);

// The texture's pixels: RGBAU8 for rgba8unorm, RGBAF16 for rgba16float (RGBAF32 when converted on
// OpenGL), RGBAF32 for rgba32float, row 0 being texture row 0, with a fresh id.
// Errors: UnsupportedTextureFormat; InvalidInput for a texture of more than one layer (the copy
// would write every layer into a buffer sized for one); BufferTooLarge when the strip buffer,
// at least one padded row, exceeds the device's buffer limit (equal is accepted);
// InternalUnexpected for a failed copy, mapping or mapped range, and the device-lost error of
// made_on_device_of when the texture's device is not the context's or is lost before the last
// strip is read. No partial texture is returned.
Task<Result<CPUTexture>> cpu_texture_from_gpu(Context context, gpu::Texture texture);

}  // namespace zanbrel
