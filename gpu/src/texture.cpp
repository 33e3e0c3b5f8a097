// Texture, view and sampler creation.
#include "gpu/src/texture.hpp"

#include "gpu/src/address_space.hpp"
#include "gpu/src/device.hpp"

namespace zanbrel::gpu {

// Copies size, layers, format, usage and sample count from the description, so the accessors
// answer without calling the library; the label and mip_levels are not kept.
Texture::Texture(TextureHandle handle, DeviceHandle device, const TextureDesc& desc)
    : handle_(std::move(handle)),
      device_(std::move(device)),
      width_(desc.width),
      height_(desc.height),
      layers_(desc.layers),
      format_(desc.format),
      usage_(desc.usage),
      sample_count_(desc.sample_count) {}

namespace {

// Widened to 64 bits before the first multiply, so large sizes do not wrap at 32 bits. Example:
// 1024 × 1024 × 6 layers with a 4-byte texel and 1 sample is 25,165,824 bytes. A format whose
// texel size is 0 gives 0.
uint64_t bytes_of(uint32_t width, uint32_t height, uint32_t layers, TextureFormat format,
                  uint32_t sample_count) {
  return uint64_t{width} * height * layers * bytes_per_texel(format) * sample_count;
}

}  // namespace

uint64_t texture_bytes(const TextureDesc& desc) {
  return bytes_of(desc.width, desc.height, desc.layers, desc.format, desc.sample_count);
}

uint64_t Texture::bytes() const {
  return bytes_of(width_, height_, layers_, format_, sample_count_);
}

GpuResult<Texture> Device::create_texture(const TextureDesc& desc) const {
  // The estimated size goes through check_address_space before any library call, so an oversized
  // request fails without creating anything.
  if (auto room = check_address_space(texture_bytes(desc), "a texture"); !room)
    return std::unexpected(std::move(room.error()));
  WGPUTextureDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.usage = desc.usage;
  // Always 2-D, with layers travelling as depthOrArrayLayers; viewFormatCount stays 0 from raw{}.
  raw.dimension = WGPUTextureDimension_2D;
  raw.size = WGPUExtent3D{desc.width, desc.height, desc.layers};
  raw.format = static_cast<WGPUTextureFormat>(desc.format);
  raw.mipLevelCount = desc.mip_levels;
  raw.sampleCount = desc.sample_count;
  auto handle = detail::create_checked<TextureHandle>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateTexture(handle_.raw(), &raw); });
  if (!handle) return std::unexpected(std::move(handle.error()));
  // The texture keeps the device handle so create_view can check its own creation against that
  // device.
  return Texture(std::move(*handle), handle_, desc);
}

GpuResult<TextureView> Texture::create_view(const TextureViewDesc& desc) const {
  WGPUTextureViewDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.format = static_cast<WGPUTextureFormat>(desc.format);
  raw.dimension = static_cast<WGPUTextureViewDimension>(desc.dimension);
  // The view covers every mip level from 0 and the whole aspect.
  raw.baseMipLevel = 0;
  raw.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  // With layer_count at its default, the view spans every layer from base_layer on.
  raw.baseArrayLayer = desc.base_layer;
  raw.arrayLayerCount = desc.layer_count;
  raw.aspect = WGPUTextureAspect_All;
  raw.usage = 0;  // the texture's usages
  return detail::create_checked<TextureView>(
      device_.core(), device_.raw(), [&] { return wgpuTextureCreateView(handle_.raw(), &raw); });
}

// Example: create_layer_view(2) views layer 2 alone as a plain 2-D texture, whatever the layer
// count.
GpuResult<TextureView> Texture::create_layer_view(uint32_t layer) const {
  TextureViewDesc desc;
  desc.dimension = ViewDimension::D2;
  desc.base_layer = layer;
  desc.layer_count = 1;
  return create_view(desc);
}

// Runs under the core lock. The texture's GPU memory is freed at once instead of at the last
// release, while the handle object itself stays referenced.
void Texture::destroy() const {
  auto guard = handle_.core()->lock();
  wgpuTextureDestroy(handle_.raw());
}

// Each field is cast across. mipmap_filter is a FilterMode cast to WGPUMipmapFilterMode, which
// works because both number Nearest 1 and Linear 2. The LOD clamp of 0 to 32, no comparison and
// anisotropy 1 are fixed.
GpuResult<Sampler> Device::create_sampler(const SamplerDesc& desc) const {
  WGPUSamplerDescriptor raw{};
  raw.label = detail::string_view_of(desc.label);
  raw.addressModeU = static_cast<WGPUAddressMode>(desc.address_u);
  raw.addressModeV = static_cast<WGPUAddressMode>(desc.address_v);
  raw.addressModeW = static_cast<WGPUAddressMode>(desc.address_w);
  raw.magFilter = static_cast<WGPUFilterMode>(desc.mag_filter);
  raw.minFilter = static_cast<WGPUFilterMode>(desc.min_filter);
  raw.mipmapFilter = static_cast<WGPUMipmapFilterMode>(desc.mipmap_filter);
  raw.lodMinClamp = 0.0f;
  raw.lodMaxClamp = 32.0f;
  raw.compare = WGPUCompareFunction_Undefined;
  raw.maxAnisotropy = 1;
  return detail::create_checked<Sampler>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateSampler(handle_.raw(), &raw); });
}

}  // namespace zanbrel::gpu
