// Queue: submission, direct writes and waiting for submitted work.
#pragma once

#include <cstddef>
#include <span>

#include "gpu/src/buffer.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/handle.hpp"
#include "gpu/src/texture.hpp"

namespace zanbrel::gpu {

using QueueHandle = Handle<WGPUQueue, wgpuQueueAddRef, wgpuQueueRelease>;

// Holds the queue handle plus the device handle. device_ supplies the core and device that errors
// are captured against, while the work-done path uses the queue handle's own core.
class Queue {
 public:
  Queue() = default;
  Queue(QueueHandle handle, DeviceHandle device)
      : handle_(std::move(handle)), device_(std::move(device)) {}

  GpuResult<void> submit(std::span<const CommandBuffer> commands) const;
  // Wraps the single buffer in a one-element span over the argument.
  GpuResult<void> submit(const CommandBuffer& commands) const {
    return submit(std::span(&commands, 1));
  }
  // offset is a byte offset into buffer.
  GpuResult<void> write_buffer(const Buffer& buffer, uint64_t offset,
                               std::span<const std::byte> data) const;
  GpuResult<void> write_texture(const Texture& texture, TextureOrigin origin,
                                std::span<const std::byte> data, BufferLayout layout,
                                Extent extent) const;

  // `done` runs once everything submitted so far has finished on the GPU.
  void on_submitted_work_done(Completion<void> done) const;
  // Blocking counterpart of on_submitted_work_done; it returns that call's result.
  GpuResult<void> wait_for_submitted_work() const;

  WGPUQueue raw() const { return handle_.raw(); }

 private:
  QueueHandle handle_;
  DeviceHandle device_;
};

}  // namespace zanbrel::gpu
