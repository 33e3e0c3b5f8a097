// The demo's GPU steps: a compute check and a rendered gradient.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/src/gpu.hpp"

namespace zanbrel::demo {

// Squares 1024 integers on the GPU and compares every result; the count checked.
gpu::GpuResult<uint32_t> run_compute_check(const gpu::Device& device);

// Renders a size x size rgba8unorm gradient with a full-screen triangle; tightly packed RGBA rows.
gpu::GpuResult<std::vector<std::byte>> render_gradient(const gpu::Device& device, uint32_t size);

}  // namespace zanbrel::demo
