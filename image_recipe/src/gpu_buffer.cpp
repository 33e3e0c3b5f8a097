/*
 * Builds uniform buffers from raw bytes padded to whole 16-byte blocks, and lays out a 2-D
 * transform as a column-major 4x4 matrix for shaders.
 */
#include "image_recipe/src/gpu_buffer.hpp"

#include <algorithm>
#include <vector>

#include "gpu/src/buffer.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel::gpu_buffer {

std::vector<std::byte> uniform_buffer_contents(std::span<const std::byte> bytes) {
  // The vector is zero-filled and then overwritten, so the padding is zero: 20 bytes become 32
  // with 12 trailing zeros, and an empty span gives 16 zeros.
  std::vector<std::byte> contents(uniform_buffer_size(bytes.size()), std::byte{0});
  std::ranges::copy(bytes, contents.begin());
  return contents;
}

Result<TrackedBuffer> create_uniform_buffer(const gpu::Device& device, std::string_view label,
                                            std::span<const std::byte> bytes) {
  std::vector<std::byte> contents = uniform_buffer_contents(bytes);
  auto buffer = device.create_buffer_init(
      label, gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst, contents);
  // A device failure is passed to fail.
  if (!buffer) return fail(buffer.error());
  return ZB_TRACKED_BUFFER(std::move(*buffer), label);
}

std::array<float, 16> transform2_as_homogeneous_column_major(const Transform2& transform) {
  const SquareMatrix3& m = transform.matrix;
  return {m(0, 0), m(1, 0), 0.0f, m(2, 0),  //
          m(0, 1), m(1, 1), 0.0f, m(2, 1),  //
          0.0f,    0.0f,    1.0f, 0.0f,     //
          m(0, 2), m(1, 2), 0.0f, m(2, 2)};
}

}  // namespace zanbrel::gpu_buffer
