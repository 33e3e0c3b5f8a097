// Buffer creation, mapping and readback.
#include "gpu/src/buffer.hpp"

#include <cstring>

#include "gpu/src/address_space.hpp"
#include "gpu/src/device.hpp"
#include "gpu/src/error_scope.hpp"

namespace zanbrel::gpu {

namespace {

// Same shape as the adapter callback: a cancelled callback gives Cancelled, any other failure
// gives MapFailed, and an empty library message is replaced with a fixed text.
void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  if (status == WGPUMapAsyncStatus_Success) {
    detail::finish_op<void>(userdata1, {});
    return;
  }
  std::string text = detail::to_string(message);
  if (text.empty()) text = "the buffer could not be mapped";
  GpuErrorKind kind = status == WGPUMapAsyncStatus_CallbackCancelled ? GpuErrorKind::Cancelled
                                                                     : GpuErrorKind::MapFailed;
  detail::finish_op<void>(userdata1, gpu_fail(kind, std::move(text)));
}

}  // namespace

// Size and usage are read once under the API lock and cached; a buffer built from an empty handle
// keeps both at zero.
Buffer::Buffer(BufferHandle handle, DeviceHandle device)
    : handle_(std::move(handle)), device_(std::move(device)) {
  if (handle_) {
    auto guard = handle_.core()->lock();
    size_ = wgpuBufferGetSize(handle_.raw());
    usage_ = wgpuBufferGetUsage(handle_.raw());
  }
}

GpuResult<Buffer> Device::create_buffer(const BufferDesc& desc) const {
  // Runs before the library sees the size, so an oversized request returns OutOfMemory instead of
  // reaching the driver; sizes under a mebibyte pass without a probe.
  if (auto room = check_address_space(desc.size, "a buffer"); !room)
    return std::unexpected(std::move(room.error()));
  // The label view points into `desc.label`, which lives until this method returns.
  WGPUBufferDescriptor raw{nullptr, detail::string_view_of(desc.label), desc.usage, desc.size,
                           desc.mapped_at_creation ? 1u : 0u};
  // create_checked runs the creation inside error scopes on the device, so a rejected descriptor
  // comes back as an error instead of a handle.
  auto handle = detail::create_checked<BufferHandle>(
      core(), handle_.raw(), [&] { return wgpuDeviceCreateBuffer(handle_.raw(), &raw); });
  if (!handle) return std::unexpected(std::move(handle.error()));
  return Buffer(std::move(*handle), handle_);
}

GpuResult<Buffer> Device::create_buffer_init(std::string_view label, BufferUsageFlags usage,
                                             std::span<const std::byte> contents) const {
  // Rounds up to a multiple of 4: 5 bytes gives 8, 8 stays 8, and empty contents give 0.
  uint64_t size = (contents.size() + 3) / 4 * 4;
  // Mapped at creation, so the range below can be written without an asynchronous map.
  auto buffer = create_buffer(BufferDesc{std::string(label), size, usage, true});
  if (!buffer) return buffer;
  auto range = buffer->mapped_range_mut(0, size);
  if (!range) return std::unexpected(std::move(range.error()));
  // Skipped for empty input, whose data() may be null.
  if (!contents.empty()) std::memcpy(range->data(), contents.data(), contents.size());
  // Zeroes the padding: for 5 bytes of contents, the 3 bytes from 5 to 8.
  std::memset(range->data() + contents.size(), 0, size - contents.size());
  // Hands the written contents to the GPU; a WebGPU buffer cannot be used in submitted commands
  // while it is mapped.
  buffer->unmap();
  return buffer;
}

void Buffer::map_read(uint64_t offset, uint64_t size, Completion<void> done) const {
  const auto& core = handle_.core();
  auto* op = detail::begin_op<void>(*core, std::move(done));
  auto guard = core->lock();
  // A refused mapping is reported through `done`; the scopes only keep it from counting as
  // uncaught.
  detail::push_error_scopes(device_.raw());
  wgpuBufferMapAsync(handle_.raw(), WGPUMapMode_Read, offset, size,
                     WGPUBufferMapCallbackInfo{nullptr, WGPUCallbackMode_AllowProcessEvents,
                                               on_mapped, op, nullptr});
  detail::pop_error_scopes(*core, device_.raw());
}

GpuResult<void> Buffer::map_read_blocking(uint64_t offset, uint64_t size) const {
  return detail::wait_blocking<void>(
      *handle_.core(), [&](Completion<void> done) { map_read(offset, size, std::move(done)); });
}

GpuResult<std::span<const std::byte>> Buffer::mapped_range(uint64_t offset, uint64_t size) const {
  const void* data = nullptr;
  {
    // The lock covers only the library call; the span is built after it is released.
    auto guard = handle_.core()->lock();
    data = wgpuBufferGetConstMappedRange(handle_.raw(), offset, size);
  }
  if (data == nullptr)
    return gpu_fail(GpuErrorKind::MapFailed, "the requested range of the buffer is not mapped");
  // The span's length is the requested size, and the bytes stay valid only until unmap.
  return std::span<const std::byte>(static_cast<const std::byte*>(data), size);
}

GpuResult<std::span<std::byte>> Buffer::mapped_range_mut(uint64_t offset, uint64_t size) const {
  void* data = nullptr;
  {
    auto guard = handle_.core()->lock();
    data = wgpuBufferGetMappedRange(handle_.raw(), offset, size);
  }
  if (data == nullptr) {
    return gpu_fail(GpuErrorKind::MapFailed,
                    "the requested range of the buffer is not mapped for writing");
  }
  return std::span<std::byte>(static_cast<std::byte*>(data), size);
}

void Buffer::unmap() const {
  auto guard = handle_.core()->lock();
  wgpuBufferUnmap(handle_.raw());
}

// Maps, copies, then unmaps; the copy must come first, because unmap invalidates the mapped range.
GpuResult<std::vector<std::byte>> Buffer::read_blocking(uint64_t offset, uint64_t size) const {
  auto mapped = map_read_blocking(offset, size);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  auto range = mapped_range(offset, size);
  if (!range) {
    // Unmaps on this failure as well, so a failed readback never leaves the buffer mapped.
    unmap();
    return std::unexpected(std::move(range.error()));
  }
  std::vector<std::byte> bytes(range->begin(), range->end());
  unmap();
  return bytes;
}

// Frees the GPU memory at once for every holder of this buffer, whatever handles still refer to
// it.
void Buffer::destroy() const {
  auto guard = handle_.core()->lock();
  wgpuBufferDestroy(handle_.raw());
}

}  // namespace zanbrel::gpu
