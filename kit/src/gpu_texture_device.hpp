// The texture pool bound to the GPU layer: what a context's pool creates textures on.
#pragma once

#include <cstdint>

#include "gpu/src/device.hpp"
#include "gpu/src/texture.hpp"
#include "kit/src/error.hpp"
#include "kit/src/texture_pool.hpp"

namespace zanbrel {

// Adapts a gpu::Device to the device interface of BasicTexturePool.
struct GpuTextureDevice {
  using Format = gpu::TextureFormat;
  using Texture = gpu::Texture;

  const gpu::Device& device;

  uint32_t max_texture_dimension_2d() const { return device.limits().max_texture_dimension_2d; }
  uint64_t texture_bytes(const TextureRequest<Format>& request) const;
  // A failure of the GPU layer comes back as InternalUnexpected with the layer's text.
  Result<Texture> create_texture(const TextureRequest<Format>& request) const;
};

using TexturePool = BasicTexturePool<GpuTextureDevice>;
using TextureKey = TexturePool::Key;
using TextureHandle = TexturePool::Handle;

}  // namespace zanbrel
