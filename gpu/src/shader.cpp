// Shader module creation from WGSL and compilation messages.
#include "gpu/src/shader.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "gpu/src/device.hpp"

namespace zanbrel::gpu {

namespace {

// Receives the answer to wgpuShaderModuleGetCompilationInfo, with userdata1 being the op from
// request_compilation_info. A non-success status or a null info finishes the op with Cancelled.
void on_compilation_info(WGPUCompilationInfoRequestStatus status, WGPUCompilationInfo const* info,
                         void* userdata1, void*) {
  if (status != WGPUCompilationInfoRequestStatus_Success || info == nullptr) {
    detail::finish_op<std::vector<CompilationMessage>>(
        userdata1,
        gpu_fail(GpuErrorKind::Cancelled, "the shader compilation messages were not delivered"));
    return;
  }
  // Each message is copied into owned strings and numbers, since the library's array and strings
  // are only read during this callback.
  std::vector<CompilationMessage> messages;
  messages.reserve(info->messageCount);
  for (std::size_t i = 0; i < info->messageCount; ++i) {
    const WGPUCompilationMessage& raw = info->messages[i];
    // MessageType's values equal WGPUCompilationMessageType's, so the cast keeps the kind; lineNum
    // and linePos become line and column.
    messages.push_back(CompilationMessage{static_cast<MessageType>(raw.type),
                                          detail::to_string(raw.message), raw.lineNum, raw.linePos,
                                          raw.offset, raw.length});
  }
  detail::finish_op<std::vector<CompilationMessage>>(userdata1, std::move(messages));
}

}  // namespace

// Uses AllowProcessEvents, so `done` runs when events are processed.
void ShaderModule::compilation_info(Completion<std::vector<CompilationMessage>> done) const {
  request_compilation_info(WGPUCallbackMode_AllowProcessEvents, std::move(done));
}

// Asks with AllowSpontaneous so the library may deliver during the request itself. The promise
// lives in a shared_ptr captured by the completion, so it survives a late delivery after this
// function has returned early.
GpuResult<std::vector<CompilationMessage>> ShaderModule::compilation_info_now() const {
  using Messages = GpuResult<std::vector<CompilationMessage>>;
  auto promise = std::make_shared<std::promise<Messages>>();
  std::future<Messages> future = promise->get_future();
  request_compilation_info(WGPUCallbackMode_AllowSpontaneous, [promise](Messages messages) {
    promise->set_value(std::move(messages));
  });
  // If nothing arrived during the request and this thread is the event thread, waiting would block
  // the very thread that must deliver the answer, so the call fails instead.
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
      handle_.core()->on_event_thread())
    return std::unexpected(detail::blocking_on_event_thread());
  // Either ready already, or delivered later from another thread.
  return future.get();
}

// Same sequence as on_submitted_work_done: register the op, then issue the request under the core
// lock, passing op as userdata1 to on_compilation_info.
void ShaderModule::request_compilation_info(
    WGPUCallbackMode mode, Completion<std::vector<CompilationMessage>> done) const {
  const auto& core = handle_.core();
  auto* op = detail::begin_op<std::vector<CompilationMessage>>(*core, std::move(done));
  auto guard = core->lock();
  wgpuShaderModuleGetCompilationInfo(
      handle_.raw(),
      WGPUCompilationInfoCallbackInfo{nullptr, mode, on_compilation_info, op, nullptr});
}

namespace {

// Creates the module inside error scopes; `module` is set even when the WGSL is invalid.
GpuResult<void> make_module(const Device& device, std::string_view label, std::string_view wgsl,
                            ShaderModule& module) {
  // The WGSL reaches the library only through the chain. desc's nextInChain points at
  // source.chain, the first member, tagged ShaderSourceWGSL, so the library reads the whole struct
  // from that address.
  WGPUShaderSourceWGSL source{};
  source.chain = WGPUChainedStruct{nullptr, WGPUSType_ShaderSourceWGSL};
  source.code = detail::string_view_of(wgsl);
  WGPUShaderModuleDescriptor desc{&source.chain, detail::string_view_of(label)};
  WGPUShaderModule raw = nullptr;
  // raw is assigned inside the capture so that validation errors from creation come back in
  // outcome.
  auto outcome =
      device.capture_errors([&] { raw = wgpuDeviceCreateShaderModule(device.raw(), &desc); });
  // Assigned before the checks, so an invalid module is still handed back and can be asked for its
  // messages.
  module = ShaderModule(ShaderModuleHandle(raw, device.core()));
  // A creation that reported no error but produced no handle becomes an Internal error.
  if (outcome && raw == nullptr)
    return gpu_fail(GpuErrorKind::Internal, "the shader module was not created");
  return outcome;
}

}  // namespace

// A validation error goes into compilation.error instead of failing the call, so invalid WGSL
// still yields its messages; the call fails only when the messages cannot be fetched.
GpuResult<ShaderCompilation> Device::compile_shader(std::string_view label,
                                                    std::string_view wgsl) const {
  ShaderCompilation compilation;
  auto outcome = make_module(*this, label, wgsl, compilation.module);
  if (!outcome) compilation.error = std::move(outcome.error());
  // Without a module there is nothing to ask, so the compilation returns with no messages.
  if (!compilation.module) return compilation;
  auto messages = compilation.module.compilation_info_now();
  if (!messages) return std::unexpected(std::move(messages.error()));
  compilation.messages = std::move(*messages);
  return compilation;
}

// Strict form: any creation error fails the call, and no messages are fetched.
GpuResult<ShaderModule> Device::create_shader_module(std::string_view label,
                                                     std::string_view wgsl) const {
  ShaderModule module;
  auto outcome = make_module(*this, label, wgsl, module);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return module;
}

}  // namespace zanbrel::gpu
