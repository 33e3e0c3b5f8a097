// Queue submission, writes and work-done notification.
#include "gpu/src/queue.hpp"

#include <vector>

#include "gpu/src/error_scope.hpp"

namespace zanbrel::gpu {

namespace {

// Completion callback for wgpuQueueOnSubmittedWorkDone. userdata1 is the op created in
// on_submitted_work_done and userdata2 is unused; each path calls finish_op once.
void on_work_done(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void*) {
  if (status == WGPUQueueWorkDoneStatus_Success) {
    detail::finish_op<void>(userdata1, {});
    return;
  }
  // CallbackCancelled becomes Cancelled; any other non-success status, such as Error, becomes
  // DeviceLost with the library's message.
  GpuErrorKind kind = status == WGPUQueueWorkDoneStatus_CallbackCancelled
                          ? GpuErrorKind::Cancelled
                          : GpuErrorKind::DeviceLost;
  detail::finish_op<void>(userdata1, gpu_fail(kind, detail::to_string(message)));
}

}  // namespace

// The C call takes a pointer and a count, so the raw handles are gathered into a contiguous array
// first, and an empty span submits nothing. capture_errors turns validation errors into the
// result.
GpuResult<void> Queue::submit(std::span<const CommandBuffer> commands) const {
  std::vector<WGPUCommandBuffer> raw;
  raw.reserve(commands.size());
  for (const auto& buffer : commands) raw.push_back(buffer.raw());
  return detail::capture_errors(*device_.core(), device_.raw(),
                                [&] { wgpuQueueSubmit(handle_.raw(), raw.size(), raw.data()); });
}

GpuResult<void> Queue::write_buffer(const Buffer& buffer, uint64_t offset,
                                    std::span<const std::byte> data) const {
  // Offset and size go to the library unchanged, so its alignment rules apply, and violations come
  // back through capture_errors.
  return detail::capture_errors(*device_.core(), device_.raw(), [&] {
    wgpuQueueWriteBuffer(handle_.raw(), buffer.raw(), offset, data.data(), data.size());
  });
}

// Destination, layout and extent become C structs on the stack; extent.layers becomes
// depthOrArrayLayers, so one call can write several array layers.
GpuResult<void> Queue::write_texture(const Texture& texture, TextureOrigin origin,
                                     std::span<const std::byte> data, BufferLayout layout,
                                     Extent extent) const {
  WGPUTexelCopyTextureInfo destination = detail::texture_copy(texture, origin);
  WGPUTexelCopyBufferLayout raw_layout{layout.offset, layout.bytes_per_row, layout.rows_per_image};
  WGPUExtent3D size{extent.width, extent.height, extent.layers};
  return detail::capture_errors(*device_.core(), device_.raw(), [&] {
    wgpuQueueWriteTexture(handle_.raw(), &destination, data.data(), data.size(), &raw_layout,
                          &size);
  });
}

// The op is registered before the core lock is taken, and the request is issued while the lock is
// held. With AllowProcessEvents, on_work_done runs when events are processed.
void Queue::on_submitted_work_done(Completion<void> done) const {
  const auto& core = handle_.core();
  auto* op = detail::begin_op<void>(*core, std::move(done));
  auto guard = core->lock();
  wgpuQueueOnSubmittedWorkDone(
      handle_.raw(), WGPUQueueWorkDoneCallbackInfo{nullptr, WGPUCallbackMode_AllowProcessEvents,
                                                   on_work_done, op, nullptr});
}

// Blocking form: detail::wait_blocking hands a Completion to on_submitted_work_done and waits for
// its result.
GpuResult<void> Queue::wait_for_submitted_work() const {
  return detail::wait_blocking<void>(
      *handle_.core(), [this](Completion<void> done) { on_submitted_work_done(std::move(done)); });
}

}  // namespace zanbrel::gpu
