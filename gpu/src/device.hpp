// Device: creates every GPU resource; each fallible creation is checked inside error scopes.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/src/adapter.hpp"
#include "gpu/src/error_scope.hpp"
#include "gpu/src/format.hpp"
#include "gpu/src/handle.hpp"

namespace zanbrel::gpu {

class Buffer;
class CommandEncoder;
class ComputePipeline;
class Queue;
class RenderPipeline;
class ShaderModule;
class Texture;
struct BindGroupEntry;
struct BufferDesc;
struct ComputePipelineDesc;
struct RenderPipelineDesc;
struct SamplerDesc;
struct ShaderCompilation;
struct TextureDesc;

namespace detail {
// What the library reported when the device was lost; written once, from whichever thread the
// library reports on, and read by everyone holding the device.
struct DeviceLossState {
  std::atomic<bool> lost = false;
  std::mutex mutex;
  std::string message;  // the library's first line
};
}  // namespace detail

class Device {
 public:
  Device() = default;
  Device(
      DeviceHandle handle, Limits limits,
      std::shared_ptr<detail::DeviceLossState> loss = std::make_shared<detail::DeviceLossState>());

  const Limits& limits() const { return *limits_; }
  Queue queue() const;

  // Once the device is lost the library quietly ignores every later call (nothing fails, nothing
  // is drawn), so this is the one reliable sign of a loss.
  bool lost() const { return loss_ && loss_->lost.load(); }
  // The loss as a DeviceLost error carrying the library's text; nothing while the device works.
  std::optional<GpuError> loss() const;
  // Makes the library lose the device the way a failing driver does, for tests of recovery.
  void force_loss_for_testing(std::string_view message) const;

  GpuResult<Buffer> create_buffer(const BufferDesc& desc) const;
  // A buffer holding `contents` (size rounded up to a multiple of 4, the tail zeroed).
  GpuResult<Buffer> create_buffer_init(std::string_view label, BufferUsageFlags usage,
                                       std::span<const std::byte> contents) const;
  GpuResult<Texture> create_texture(const TextureDesc& desc) const;
  GpuResult<Sampler> create_sampler(const SamplerDesc& desc) const;
  // Validation errors carry the library's text, which names line and column of bad WGSL.
  GpuResult<ShaderModule> create_shader_module(std::string_view label, std::string_view wgsl) const;
  // Compiles and always returns the compilation messages; `error` is set when the module is
  // invalid.
  GpuResult<ShaderCompilation> compile_shader(std::string_view label, std::string_view wgsl) const;
  GpuResult<RenderPipeline> create_render_pipeline(const RenderPipelineDesc& desc) const;
  GpuResult<ComputePipeline> create_compute_pipeline(const ComputePipelineDesc& desc) const;
  GpuResult<BindGroup> create_bind_group(std::string_view label, const BindGroupLayout& layout,
                                         std::span<const BindGroupEntry> entries) const;
  CommandEncoder create_command_encoder(std::string_view label) const;

  // Runs raw library calls (under the API lock) inside error scopes; the first captured error.
  template <class Op>
  GpuResult<void> capture_errors(Op&& op) const {
    return detail::capture_errors(*handle_.core(), handle_.raw(), std::forward<Op>(op));
  }

  WGPUDevice raw() const { return handle_.raw(); }
  const DeviceHandle& handle() const { return handle_; }
  const std::shared_ptr<detail::Core>& core() const { return handle_.core(); }

 private:
  DeviceHandle handle_;
  std::shared_ptr<const Limits> limits_;
  std::shared_ptr<detail::DeviceLossState> loss_;
};

// Everything a caller needs to start: instance, adapter with its description, device.
struct GpuConnection {
  Instance instance;
  Adapter adapter;
  AdapterInfo adapter_info;
  Device device;
};

GpuResult<GpuConnection> connect_blocking();

}  // namespace zanbrel::gpu
