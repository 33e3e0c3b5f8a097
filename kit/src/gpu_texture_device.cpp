// Texture creation for the context's pool.
#include "kit/src/gpu_texture_device.hpp"

#include "gpu/src/format.hpp"
#include "kit/src/gpu_error.hpp"

namespace zanbrel {

namespace {

// Copies the request field by field, fixing mip_levels at 1, so every texture here has a single
// level.
gpu::TextureDesc desc_of(const TextureRequest<gpu::TextureFormat>& request) {
  gpu::TextureDesc desc;
  desc.label = request.label;
  desc.width = request.width;
  desc.height = request.height;
  desc.layers = request.layers;
  desc.format = request.format;
  desc.usage = request.usage;
  desc.sample_count = request.sample_count;
  desc.mip_levels = 1;
  return desc;
}

}  // namespace

// Sizes the texture from the same description create_texture builds, so the estimate matches what
// is made.
uint64_t GpuTextureDevice::texture_bytes(const TextureRequest<Format>& request) const {
  return gpu::texture_bytes(desc_of(request));
}

// ZB_TRY turns a GPU failure into an Error through to_error, with no context.
Result<gpu::Texture> GpuTextureDevice::create_texture(const TextureRequest<Format>& request) const {
  return ZB_TRY(device.create_texture(desc_of(request)));
}

}  // namespace zanbrel
