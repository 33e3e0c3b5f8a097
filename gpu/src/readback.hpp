// Blocking readback of texture layers into tightly packed rows, for tests, tools and the demo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/src/device.hpp"
#include "gpu/src/texture.hpp"

namespace zanbrel::gpu {

// Copies one array layer through a buffer with 256-byte-aligned rows, waits, and returns
// width * bytes_per_texel bytes per row, rows top to bottom. The texture needs copy_src usage.
GpuResult<std::vector<std::byte>> read_texture_layer_blocking(const Device& device,
                                                              const Texture& texture,
                                                              uint32_t layer);

}  // namespace zanbrel::gpu
