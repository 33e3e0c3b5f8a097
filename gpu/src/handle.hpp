// Handle: reference-counted ownership of one library object (add-ref on copy, release on destroy).
#pragma once

#include <memory>
#include <utility>

#include "gpu/src/events.hpp"

namespace zanbrel::gpu {

template <class Raw, void (*AddRef)(Raw), void (*Release)(Raw)>
class Handle {
 public:
  Handle() = default;
  // Adopts one reference to `raw` (which may be null).
  Handle(Raw raw, std::shared_ptr<detail::Core> core) noexcept
      : raw_(raw), core_(std::move(core)) {}
  Handle(const Handle& other) : raw_(other.raw_), core_(other.core_) {
    if (raw_ != nullptr) AddRef(raw_);
  }
  Handle(Handle&& other) noexcept
      : raw_(std::exchange(other.raw_, nullptr)), core_(std::move(other.core_)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(core_, other.core_);
    return *this;
  }
  ~Handle() { reset(); }

  // In a child forked from the process that made the object, nothing is released: the library's
  // lock may be held there for good, and the object is the parent's.
  void reset() {
    if (raw_ != nullptr && core_->in_owning_process()) {
      auto guard = core_->lock();
      Release(raw_);
    }
    raw_ = nullptr;
    core_.reset();
  }

  Raw raw() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const std::shared_ptr<detail::Core>& core() const { return core_; }

 private:
  Raw raw_ = nullptr;
  std::shared_ptr<detail::Core> core_;
};

using TextureViewHandle = Handle<WGPUTextureView, wgpuTextureViewAddRef, wgpuTextureViewRelease>;
using SamplerHandle = Handle<WGPUSampler, wgpuSamplerAddRef, wgpuSamplerRelease>;
using BindGroupLayoutHandle =
    Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutAddRef, wgpuBindGroupLayoutRelease>;
using BindGroupHandle = Handle<WGPUBindGroup, wgpuBindGroupAddRef, wgpuBindGroupRelease>;
using CommandBufferHandle =
    Handle<WGPUCommandBuffer, wgpuCommandBufferAddRef, wgpuCommandBufferRelease>;

// Thin objects with nothing to add beyond ownership.
using TextureView = TextureViewHandle;
using Sampler = SamplerHandle;
using BindGroupLayout = BindGroupLayoutHandle;
using BindGroup = BindGroupHandle;
using CommandBuffer = CommandBufferHandle;

}  // namespace zanbrel::gpu

namespace zanbrel::gpu {
using DeviceHandle = Handle<WGPUDevice, wgpuDeviceAddRef, wgpuDeviceRelease>;
}  // namespace zanbrel::gpu
