// Small conversions shared by the passes: uniform buffers from raw bytes, and a 2-D transform as
// the 4x4 matrix a shader's uniform expects.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/src/device.hpp"
#include "image_recipe/src/tracked_buffer.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/transform.hpp"

namespace zanbrel::gpu_buffer {

// Bytes a uniform buffer for `n` bytes of data takes: a multiple of 16, at least 16.
constexpr size_t uniform_buffer_size(size_t n) { return n <= 16 ? 16 : (n + 15) / 16 * 16; }

// The data followed by zero bytes up to uniform_buffer_size.
std::vector<std::byte> uniform_buffer_contents(std::span<const std::byte> bytes);

// A registered buffer with uniform and copy-destination usage holding those contents. A
// failure of the device comes back as InternalUnexpected with the GPU layer's text.
Result<TrackedBuffer> create_uniform_buffer(const gpu::Device& device, std::string_view label,
                                            std::span<const std::byte> bytes);

// Column by column: (m00, m10, 0, m20), (m01, m11, 0, m21), (0, 0, 1, 0), (m02, m12, 0, m22), so
// that (x, y, z, w) maps as the 3x3 matrix maps (x, y, w) and z passes through. The stored
// inverse is not used.
std::array<float, 16> transform2_as_homogeneous_column_major(const Transform2& transform);

}  // namespace zanbrel::gpu_buffer
