// Requesting the device and assembling a connection.
#include "gpu/src/device.hpp"

#include <cstdio>

#include "gpu/src/encoder.hpp"
#include "gpu/src/queue.hpp"

namespace zanbrel::gpu {

namespace {

// Same shape as the adapter callback: cancellation gives Cancelled, a null device or any other
// failing status gives NoDevice, and an empty message gets a fixed text.
void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
               void* userdata1, void*) {
  if (status == WGPURequestDeviceStatus_Success && device != nullptr) {
    detail::finish_op<WGPUDevice>(userdata1, device);
    return;
  }
  std::string text = detail::to_string(message);
  if (text.empty()) text = "the adapter did not create a device";
  GpuErrorKind kind = status == WGPURequestDeviceStatus_CallbackCancelled ? GpuErrorKind::Cancelled
                                                                          : GpuErrorKind::NoDevice;
  detail::finish_op<WGPUDevice>(userdata1, gpu_fail(kind, std::move(text)));
}

// Errors outside every scope should not happen (all fallible calls are scoped); say so loudly.
void on_uncaptured_error(WGPUDevice const*, WGPUErrorType, WGPUStringView message, void*, void*) {
  std::fprintf(stderr, "[gpu] uncaptured device error: %s\n", detail::to_string(message).c_str());
}

// Runs once per requested device, on the thread where the library notices the loss (or at
// release, or when the request fails); owns `userdata1`, the device's loss state.
void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message,
                    void* userdata1, void*) {
  // Takes ownership of the heap copy made in request_device, so it is deleted on every return, the
  // cancelled one included.
  std::unique_ptr<std::shared_ptr<detail::DeviceLossState>> owned(
      static_cast<std::shared_ptr<detail::DeviceLossState>*>(userdata1));
  // Cancellation is not a loss, so the state stays unmarked.
  if (reason == WGPUDeviceLostReason_CallbackCancelled) return;
  std::string text = detail::to_string(message);
  detail::DeviceLossState& state = **owned;
  {
    std::lock_guard lock(state.mutex);
    // Keeps only the first line: "lost\ndetails" becomes "lost"; with no newline, find gives npos
    // and the whole text is kept.
    state.message = text.substr(0, text.find('\n'));
    if (state.message.empty()) state.message = "the device was lost";
  }
  // Set after the message is written under the mutex, so a reader that sees `lost` and then takes
  // the mutex finds the message.
  state.lost.store(true);
  // A loss caused by destroying the device is recorded but not printed.
  if (reason != WGPUDeviceLostReason_Destroyed)
    std::fprintf(stderr, "[gpu] device lost: %s\n", text.c_str());
}

}  // namespace

// The limits sit behind a shared pointer to const, so every copy of a Device shares one unchanging
// set.
Device::Device(DeviceHandle handle, Limits limits, std::shared_ptr<detail::DeviceLossState> loss)
    : handle_(std::move(handle)),
      limits_(std::make_shared<const Limits>(std::move(limits))),
      loss_(std::move(loss)) {}

std::optional<GpuError> Device::loss() const {
  // The flag is checked first, so a working device never takes the mutex.
  if (!lost()) return std::nullopt;
  std::lock_guard lock(loss_->mutex);
  return GpuError{GpuErrorKind::DeviceLost, loss_->message};
}

void Device::force_loss_for_testing(std::string_view message) const {
  auto guard = core()->lock();
  wgpuDeviceForceLoss(handle_.raw(), WGPUDeviceLostReason_Unknown, detail::string_view_of(message));
}

void Adapter::request_device(Completion<Device> done) const {
  // The adapter's limits are read and all of them requested; if reading fails, `done` gets the
  // error before any request is made.
  auto limits = this->limits();
  if (!limits) return done(std::unexpected(std::move(limits.error())));
  auto core = handle_.core();
  auto loss = std::make_shared<detail::DeviceLossState>();
  auto* op = detail::begin_op<WGPUDevice>(
      *core, [core, loss, done = std::move(done)](GpuResult<WGPUDevice> raw) mutable {
        if (!raw) return done(std::unexpected(std::move(raw.error())));
        // Wrapped at once, so the device is released through the handle even when the limits query
        // below fails.
        DeviceHandle handle(*raw, core);
        detail::WithSlack<WGPULimits> granted;
        {
          auto guard = core->lock();
          // The granted limits, not the requested ones, become the Device's limits.
          if (wgpuDeviceGetLimits(*raw, &granted.value) != WGPUStatus_Success) {
            return done(gpu_fail(GpuErrorKind::NoDevice, "the device did not report its limits"));
          }
        }
        done(Device(std::move(handle), limits_from(granted.value), std::move(loss)));
      });
  WGPUDeviceDescriptor desc{};
  desc.label = WGPUStringView{nullptr, WGPU_STRLEN};
  desc.requiredFeatureCount = 0;
  desc.requiredFeatures = nullptr;
  // Points into the local `limits`, which stays alive until the request call below returns.
  desc.requiredLimits = &limits->raw;
  desc.defaultQueue.label = WGPUStringView{nullptr, WGPU_STRLEN};
  // Reported at once, from any thread: a loss must be seen before the next render starts, and
  // the event thread only polls while other work is pending.
  desc.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode_AllowSpontaneous, on_device_lost,
                                 new std::shared_ptr<detail::DeviceLossState>(loss), nullptr};
  // Uncaptured errors are only printed and never fail a call.
  desc.uncapturedErrorCallbackInfo = {nullptr, on_uncaptured_error, nullptr, nullptr};
  auto guard = core->lock();
  wgpuAdapterRequestDevice(
      handle_.raw(), &desc,
      WGPURequestDeviceCallbackInfo{nullptr, WGPUCallbackMode_AllowProcessEvents, on_device, op,
                                    nullptr});
}

GpuResult<Device> Adapter::request_device_blocking() const {
  return detail::wait_blocking<Device>(
      *core(), [this](Completion<Device> done) { request_device(std::move(done)); });
}

Queue Device::queue() const {
  auto guard = core()->lock();
  // The returned Queue keeps both the queue handle and the device handle.
  return Queue(QueueHandle(wgpuDeviceGetQueue(handle_.raw()), core()), handle_);
}

CommandEncoder Device::create_command_encoder(std::string_view label) const {
  // Encoder creation runs outside error scopes; problems in the recorded commands come out at
  // CommandEncoder::finish.
  WGPUCommandEncoderDescriptor desc{nullptr, detail::string_view_of(label)};
  auto guard = core()->lock();
  return CommandEncoder(
      CommandEncoderHandle(wgpuDeviceCreateCommandEncoder(handle_.raw(), &desc), core()), handle_);
}

// Each step needs the one before it; the first failure is returned, and whatever was built so far
// is dropped.
GpuResult<GpuConnection> connect_blocking() {
  auto instance = Instance::create();
  if (!instance) return std::unexpected(std::move(instance.error()));
  auto adapter = instance->request_adapter_blocking();
  if (!adapter) return std::unexpected(std::move(adapter.error()));
  // The adapter's description is read before the device request, so every successful connection
  // carries it.
  auto info = adapter->info();
  if (!info) return std::unexpected(std::move(info.error()));
  auto device = adapter->request_device_blocking();
  if (!device) return std::unexpected(std::move(device.error()));
  return GpuConnection{std::move(*instance), std::move(*adapter), std::move(*info),
                       std::move(*device)};
}

}  // namespace zanbrel::gpu
