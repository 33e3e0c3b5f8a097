// GpuError: what went wrong in the GPU layer, as a value (kind plus the library's message text).
#pragma once

#include <expected>
#include <string>
#include <string_view>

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

template <class T>
using GpuResult = std::expected<T, GpuError>;

// Readable name of an error kind ("Validation", "OutOfMemory", ...).
std::string_view kind_name(GpuErrorKind kind);

inline std::unexpected<GpuError> gpu_fail(GpuErrorKind kind, std::string message) {
  return std::unexpected(GpuError{kind, std::move(message)});
}

}  // namespace zanbrel::gpu
