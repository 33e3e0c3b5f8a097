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

  void compilation_info(Completion<std::vector<CompilationMessage>> done) const;
  GpuResult<std::vector<CompilationMessage>> compilation_info_blocking() const;

  WGPUShaderModule raw() const { return handle_.raw(); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  ShaderModuleHandle handle_;
};

struct ShaderCompilation {
  ShaderModule module;                       // unusable when `error` is set
  std::vector<CompilationMessage> messages;  // errors, warnings and notes, in the library's order
  std::optional<GpuError> error;             // the library's validation error for an invalid module
};

}  // namespace zanbrel::gpu
