// Requesting the device and assembling a connection.
#include "gpu/src/device.hpp"

#include <cstdio>

#include "gpu/src/encoder.hpp"
#include "gpu/src/queue.hpp"

namespace zanbrel::gpu {

namespace {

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

void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason reason, WGPUStringView message, void*,
                    void*) {
  if (reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled)
    return;
  std::fprintf(stderr, "[gpu] device lost: %s\n", detail::to_string(message).c_str());
}

}  // namespace

Device::Device(DeviceHandle handle, Limits limits)
    : handle_(std::move(handle)), limits_(std::make_shared<const Limits>(std::move(limits))) {}

void Adapter::request_device(Completion<Device> done) const {
  auto limits = this->limits();
  if (!limits) return done(std::unexpected(std::move(limits.error())));
  auto core = handle_.core();
  auto* op = detail::begin_op<WGPUDevice>(
      *core, [core, done = std::move(done)](GpuResult<WGPUDevice> raw) mutable {
        if (!raw) return done(std::unexpected(std::move(raw.error())));
        DeviceHandle handle(*raw, core);
        detail::WithSlack<WGPULimits> granted;
        {
          auto guard = core->lock();
          if (wgpuDeviceGetLimits(*raw, &granted.value) != WGPUStatus_Success) {
            return done(gpu_fail(GpuErrorKind::NoDevice, "the device did not report its limits"));
          }
        }
        done(Device(std::move(handle), limits_from(granted.value)));
      });
  WGPUDeviceDescriptor desc{};
  desc.label = WGPUStringView{nullptr, WGPU_STRLEN};
  desc.requiredFeatureCount = 0;
  desc.requiredFeatures = nullptr;
  desc.requiredLimits = &limits->raw;
  desc.defaultQueue.label = WGPUStringView{nullptr, WGPU_STRLEN};
  desc.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode_AllowProcessEvents, on_device_lost,
                                 nullptr, nullptr};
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
  return Queue(QueueHandle(wgpuDeviceGetQueue(handle_.raw()), core()), handle_);
}

CommandEncoder Device::create_command_encoder(std::string_view label) const {
  WGPUCommandEncoderDescriptor desc{nullptr, detail::string_view_of(label)};
  auto guard = core()->lock();
  return CommandEncoder(
      CommandEncoderHandle(wgpuDeviceCreateCommandEncoder(handle_.raw(), &desc), core()), handle_);
}

GpuResult<GpuConnection> connect_blocking() {
  auto instance = Instance::create();
  if (!instance) return std::unexpected(std::move(instance.error()));
  auto adapter = instance->request_adapter_blocking();
  if (!adapter) return std::unexpected(std::move(adapter.error()));
  auto info = adapter->info();
  if (!info) return std::unexpected(std::move(info.error()));
  auto device = adapter->request_device_blocking();
  if (!device) return std::unexpected(std::move(device.error()));
  return GpuConnection{std::move(*instance), std::move(*adapter), std::move(*info),
                       std::move(*device)};
}

}  // namespace zanbrel::gpu
