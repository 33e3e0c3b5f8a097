// Instance and Adapter: finding the GPU, its description and its limits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/src/handle.hpp"

namespace zanbrel::gpu {

class Adapter;
class Device;

enum class BackendType : uint32_t {
  Undefined = 0,
  Null,
  WebGPU,
  D3D11,
  D3D12,
  Metal,
  Vulkan,
  OpenGL,
  OpenGLES
};
enum class AdapterType : uint32_t { DiscreteGpu = 1, IntegratedGpu, Cpu, Unknown };

// Short names used in diagnostics: "Noop", "Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu".
std::string_view backend_name(BackendType backend);
// "DiscreteGpu", "IntegratedGpu", "Cpu", "Other".
std::string_view adapter_type_name(AdapterType type);

struct AdapterInfo {
  std::string vendor;
  std::string architecture;
  std::string device;       // the adapter's name, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
  std::string description;  // the driver's description
  BackendType backend = BackendType::Undefined;
  AdapterType adapter_type = AdapterType::Unknown;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;

  const std::string& name() const { return device; }
  const std::string& driver() const { return description; }
};

// The limits the engine reads; `raw` keeps every limit for device requests.
struct Limits {
  uint32_t max_texture_dimension_1d = 0;
  uint32_t max_texture_dimension_2d = 0;
  uint32_t max_texture_dimension_3d = 0;
  uint32_t max_texture_array_layers = 0;
  uint32_t max_bind_groups = 0;
  uint32_t max_sampled_textures_per_shader_stage = 0;
  uint32_t max_samplers_per_shader_stage = 0;
  uint32_t max_storage_buffers_per_shader_stage = 0;
  uint32_t max_storage_textures_per_shader_stage = 0;
  uint32_t max_uniform_buffers_per_shader_stage = 0;
  uint64_t max_uniform_buffer_binding_size = 0;
  uint64_t max_storage_buffer_binding_size = 0;
  uint32_t min_uniform_buffer_offset_alignment = 0;
  uint32_t min_storage_buffer_offset_alignment = 0;
  uint32_t max_vertex_buffers = 0;
  uint64_t max_buffer_size = 0;
  uint32_t max_vertex_attributes = 0;
  uint32_t max_color_attachments = 0;
  uint32_t max_compute_workgroup_storage_size = 0;
  uint32_t max_compute_invocations_per_workgroup = 0;
  uint32_t max_compute_workgroup_size_x = 0;
  uint32_t max_compute_workgroup_size_y = 0;
  uint32_t max_compute_workgroup_size_z = 0;
  uint32_t max_compute_workgroups_per_dimension = 0;
  WGPULimits raw{};
};

Limits limits_from(const WGPULimits& raw);

class Instance {
 public:
  Instance() = default;
  // A new instance with its own event thread.
  static GpuResult<Instance> create();

  // High-performance adapter, no forced fallback, no surface. NoAdapter when none is found.
  void request_adapter(Completion<Adapter> done) const;
  GpuResult<Adapter> request_adapter_blocking() const;

  WGPUInstance raw() const { return core_->instance(); }
  const std::shared_ptr<detail::Core>& core() const { return core_; }

 private:
  explicit Instance(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core> core_;
};

using AdapterHandle = Handle<WGPUAdapter, wgpuAdapterAddRef, wgpuAdapterRelease>;

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(AdapterHandle handle) : handle_(std::move(handle)) {}

  GpuResult<AdapterInfo> info() const;
  GpuResult<Limits> limits() const;

  // A device with no optional features and every limit as high as the adapter allows.
  // NoDevice when the adapter refuses.
  void request_device(Completion<Device> done) const;
  GpuResult<Device> request_device_blocking() const;

  WGPUAdapter raw() const { return handle_.raw(); }
  const std::shared_ptr<detail::Core>& core() const { return handle_.core(); }

 private:
  AdapterHandle handle_;
};

}  // namespace zanbrel::gpu
