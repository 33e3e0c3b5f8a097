// Texture creation for the context's pool.
#include "kit/src/gpu_texture_device.hpp"

namespace zanbrel {

Result<gpu::Texture> GpuTextureDevice::create_texture(const TextureRequest<Format>& request) const {
  gpu::TextureDesc desc;
  desc.label = request.label;
  desc.width = request.width;
  desc.height = request.height;
  desc.layers = request.layers;
  desc.format = request.format;
  desc.usage = request.usage;
  desc.sample_count = request.sample_count;
  desc.mip_levels = 1;
  auto texture = device.create_texture(desc);
  if (!texture) return internal_error(texture.error().describe());
  return std::move(*texture);
}

}  // namespace zanbrel
