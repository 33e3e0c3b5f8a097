// ShaderModule: WGSL compiled by the library, with its compilation messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/src/handle.hpp"

namespace zanbrel::gpu {

enum class MessageType : uint32_t { Error = 1, Warning = 2, Info = 3 };

struct CompilationMessage {
  MessageType type = MessageType::Error;
  std::string text;
  uint64_t line = 0;    // 1-based; 0 when the message points nowhere in the source
  uint64_t column = 0;  // 1-based
  uint64_t offset = 0;
  uint64_t length = 0;
};

using ShaderModuleHandle =
    Handle<WGPUShaderModule, wgpuShaderModuleAddRef, wgpuShaderModuleRelease>;

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit ShaderModule(ShaderModuleHandle handle) : handle_(std::move(handle)) {}

  // The messages through `done`, on the event thread.
  void compilation_info(Completion<std::vector<CompilationMessage>> done) const;
  // The messages at once: the library writes them while it creates the module and, asked so,
  // hands them over inside this call, so the caller waits for neither the GPU nor the event
  // thread. Should a library answer only later, this waits for the event thread's delivery
  // (refused with InvalidUse on the event thread itself).
  GpuResult<std::vector<CompilationMessage>> compilation_info_now() const;

  WGPUShaderModule raw() const { return handle_.raw(); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  void request_compilation_info(WGPUCallbackMode mode,
                                Completion<std::vector<CompilationMessage>> done) const;

  ShaderModuleHandle handle_;
};

struct ShaderCompilation {
  ShaderModule module;                       // unusable when `error` is set
  std::vector<CompilationMessage> messages;  // errors, warnings and notes, in the library's order
  std::optional<GpuError> error;             // the library's validation error for an invalid module
};

}  // namespace zanbrel::gpu
