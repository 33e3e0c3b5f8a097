// Texture creation for the context's pool.
#include "kit/src/gpu_texture_device.hpp"

namespace zanbrel {

Result<gpu::Texture> GpuTextureDevice::create_texture(const TextureSpec<Format>& spec) const {
  gpu::TextureDesc desc;
  desc.label = spec.label;
  desc.width = spec.width;
  desc.height = spec.height;
  desc.layers = spec.layers;
  desc.format = spec.format;
  desc.usage = spec.usage;
  desc.sample_count = spec.sample_count;
  desc.mip_levels = 1;
  auto texture = device.create_texture(desc);
  if (!texture) return internal_error(texture.error().describe());
  return std::move(*texture);
}

}  // namespace zanbrel
