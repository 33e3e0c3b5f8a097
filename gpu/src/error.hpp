// GpuError: what went wrong in the GPU layer, as a value (kind plus the library's message text).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zanbrel::gpu {

enum class GpuErrorKind {
  Validation,   // the library rejected a call (bad descriptor, mismatched layout, bad WGSL ...)
  OutOfMemory,  // an allocation on the device failed
  Internal,     // the library failed internally
  DeviceLost,   // the device is gone
  NoAdapter,    // no adapter matched the request
  NoDevice,     // the adapter refused to create a device
  MapFailed,    // a buffer mapping failed
  Cancelled,    // the operation was cancelled before it completed (instance or device shut down)
  InvalidUse,   // the layer was used in a way that can never work (e.g. blocking on the event
                // thread)
  Unknown,
};

struct GpuError {
  GpuErrorKind kind = GpuErrorKind::Unknown;
  std::string message;  // the library's own text where it gave one

  // "<kind name>: <message>", for logs and for errors of other modules.
  std::string describe() const;
};

// The outcome of a fallible GPU-layer call; like the engine's Result, it cannot be dropped
// unnoticed (a compile error under -Werror; `(void)` and a comment where ignoring is right).
template <class T>
class [[nodiscard]] GpuResult : public std::expected<T, GpuError> {
 public:
  using Base = std::expected<T, GpuError>;
  using Base::Base;
  GpuResult() = default;
  GpuResult(Base&& base) : Base(std::move(base)) {}
};

// Readable name of an error kind ("Validation", "OutOfMemory", ...).
std::string_view kind_name(GpuErrorKind kind);

inline std::unexpected<GpuError> gpu_fail(GpuErrorKind kind, std::string message) {
  return std::unexpected(GpuError{kind, std::move(message)});
}

}  // namespace zanbrel::gpu
