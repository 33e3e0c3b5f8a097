// Texture, its views and samplers.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/src/format.hpp"
#include "gpu/src/handle.hpp"

namespace zanbrel::gpu {

// A 2-D texture, optionally an array of layers.
struct TextureDesc {
  std::string label;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 1;
  TextureFormat format = TextureFormat::RGBA8Unorm;
  TextureUsageFlags usage = 0;
  uint32_t sample_count = 1;
  uint32_t mip_levels = 1;
};

// Bytes of the texture's first mip level: width x height x layers x texel size x samples.
uint64_t texture_bytes(const TextureDesc& desc);

enum class ViewDimension : uint32_t { Default = 0, D2 = 2, D2Array = 3 };

struct TextureViewDesc {
  std::string label;
  ViewDimension dimension =
      ViewDimension::Default;  // Default: 2-D for one layer, 2-D array for several
  uint32_t base_layer = 0;
  uint32_t layer_count = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;  // all layers from base_layer on
  TextureFormat format = TextureFormat::Undefined;          // Undefined: the texture's format
};

enum class AddressMode : uint32_t { ClampToEdge = 1, Repeat = 2, MirrorRepeat = 3 };
enum class FilterMode : uint32_t { Nearest = 1, Linear = 2 };

struct SamplerDesc {
  std::string label;
  AddressMode address_u = AddressMode::ClampToEdge;
  AddressMode address_v = AddressMode::ClampToEdge;
  AddressMode address_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
};

using TextureHandle = Handle<WGPUTexture, wgpuTextureAddRef, wgpuTextureRelease>;

class Texture {
 public:
  Texture() = default;
  Texture(TextureHandle handle, DeviceHandle device, const TextureDesc& desc);

  GpuResult<TextureView> create_view(const TextureViewDesc& desc) const;
  GpuResult<TextureView> create_view() const { return create_view(TextureViewDesc{}); }
  // A 2-D view of one array layer (render target of a pass into that layer).
  GpuResult<TextureView> create_layer_view(uint32_t layer) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t layers() const { return layers_; }
  TextureFormat format() const { return format_; }
  TextureUsageFlags usage() const { return usage_; }
  uint32_t sample_count() const { return sample_count_; }
  // The bytes it takes, as texture_bytes tells them for its description.
  uint64_t bytes() const;

  void destroy() const;

  WGPUTexture raw() const { return handle_.raw(); }
  const TextureHandle& handle() const { return handle_; }
  // The device the texture was made on.
  const DeviceHandle& device() const { return device_; }

 private:
  TextureHandle handle_;
  DeviceHandle device_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t layers_ = 0;
  TextureFormat format_ = TextureFormat::Undefined;
  TextureUsageFlags usage_ = 0;
  uint32_t sample_count_ = 1;
};

}  // namespace zanbrel::gpu
