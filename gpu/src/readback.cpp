// Texture readback through a padded buffer.
#include "gpu/src/readback.hpp"

#include <cstring>
#include <string>

#include "gpu/src/buffer.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/queue.hpp"

namespace zanbrel::gpu {

// Steps, in order: size a padded buffer, encode a copy of the layer into it, submit, map it for
// reading, and copy each row out without padding. Any failure returns early.
GpuResult<std::vector<std::byte>> read_texture_layer_blocking(const Device& device,
                                                              const Texture& texture,
                                                              uint32_t layer) {
  const uint32_t texel = bytes_per_texel(texture.format());
  // A texel size of 0 marks a format this function cannot size, so it fails before allocating
  // anything.
  if (texel == 0) {
    return gpu_fail(GpuErrorKind::InvalidUse, "cannot read back a texture of format " +
                                                  std::string(format_name(texture.format())));
  }
  const uint32_t row = texture.width() * texel;
  // Example: width 100 in RGBA8Unorm (4 bytes per texel) gives a row of 400 bytes, rounded up to a
  // padded_row of 512; a 64-row texture then needs a 32768-byte buffer.
  const uint32_t padded_row = padded_bytes_per_row(row);
  const uint64_t size = uint64_t{padded_row} * texture.height();
  auto buffer = device.create_buffer(
      BufferDesc{"Readback Buffer", size, buffer_usage::map_read | buffer_usage::copy_dst, false});
  if (!buffer) return std::unexpected(std::move(buffer.error()));

  auto encoder = device.create_command_encoder("Texture to Buffer Encoder");
  // Only the chosen layer is copied, with rows padded_row bytes apart and height rows per image,
  // which matches the buffer's size.
  encoder.copy_texture_to_buffer(texture, TextureOrigin{0, 0, layer, 0}, *buffer,
                                 BufferLayout{0, padded_row, texture.height()},
                                 Extent{texture.width(), texture.height(), 1});
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(std::move(commands.error()));
  auto queue = device.queue();
  if (auto submitted = queue.submit(*commands); !submitted)
    return std::unexpected(std::move(submitted.error()));

  // Mapping after submission waits for the copy to finish on the GPU before the bytes can be read.
  auto mapped = buffer->map_read_blocking(0, size);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  auto range = buffer->mapped_range(0, size);
  // The buffer is unmapped before returning, so this failure does not leave it mapped.
  if (!range) {
    buffer->unmap();
    return std::unexpected(std::move(range.error()));
  }
  std::vector<std::byte> pixels(std::size_t{row} * texture.height());
  // Takes row bytes from each padded row and drops the padding, so output row y starts at y × row.
  for (uint32_t y = 0; y < texture.height(); ++y) {
    std::memcpy(pixels.data() + std::size_t{y} * row, range->data() + std::size_t{y} * padded_row,
                row);
  }
  // Unmapped only after the copy, because the mapped range is unusable once the buffer is
  // unmapped.
  buffer->unmap();
  return pixels;
}

}  // namespace zanbrel::gpu
