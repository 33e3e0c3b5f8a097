// Buffer: GPU memory with mapping for readback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/src/format.hpp"
#include "gpu/src/handle.hpp"

namespace zanbrel::gpu {

struct BufferDesc {
  std::string label;
  uint64_t size = 0;
  BufferUsageFlags usage = 0;
  bool mapped_at_creation = false;
};

using BufferHandle = Handle<WGPUBuffer, wgpuBufferAddRef, wgpuBufferRelease>;

class Buffer {
 public:
  Buffer() = default;
  Buffer(BufferHandle handle, DeviceHandle device);

  uint64_t size() const { return size_; }
  BufferUsageFlags usage() const { return usage_; }

  // Maps [offset, offset + size) for reading; `done` gets MapFailed (or Cancelled) with the
  // library's text.
  void map_read(uint64_t offset, uint64_t size, Completion<void> done) const;
  GpuResult<void> map_read_blocking(uint64_t offset, uint64_t size) const;
  GpuResult<void> map_read_blocking() const { return map_read_blocking(0, size_); }

  // The mapped bytes (after a successful map, or for a buffer mapped at creation); valid until
  // unmap().
  GpuResult<std::span<const std::byte>> mapped_range(uint64_t offset, uint64_t size) const;
  GpuResult<std::span<std::byte>> mapped_range_mut(uint64_t offset, uint64_t size) const;
  void unmap() const;

  // Maps, copies out and unmaps: the simple form for tests and small readbacks.
  GpuResult<std::vector<std::byte>> read_blocking(uint64_t offset, uint64_t size) const;

  void destroy() const;

  WGPUBuffer raw() const { return handle_.raw(); }
  const BufferHandle& handle() const { return handle_; }

 private:
  BufferHandle handle_;
  DeviceHandle device_;
  uint64_t size_ = 0;
  BufferUsageFlags usage_ = 0;
};

}  // namespace zanbrel::gpu
