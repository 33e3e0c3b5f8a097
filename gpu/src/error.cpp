// Names and text forms of GPU layer errors.
#include "gpu/src/error.hpp"

namespace zanbrel::gpu {

// The switch names every enumerator; a value cast from an integer outside the enum falls through
// to the trailing "Unknown".
std::string_view kind_name(GpuErrorKind kind) {
  switch (kind) {
    case GpuErrorKind::Validation:
      return "Validation";
    case GpuErrorKind::OutOfMemory:
      return "OutOfMemory";
    case GpuErrorKind::Internal:
      return "Internal";
    case GpuErrorKind::DeviceLost:
      return "DeviceLost";
    case GpuErrorKind::NoAdapter:
      return "NoAdapter";
    case GpuErrorKind::NoDevice:
      return "NoDevice";
    case GpuErrorKind::MapFailed:
      return "MapFailed";
    case GpuErrorKind::Cancelled:
      return "Cancelled";
    case GpuErrorKind::InvalidUse:
      return "InvalidUse";
    case GpuErrorKind::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

// With an empty message the result is only the kind name, for example "Validation"; otherwise it
// is "OutOfMemory: " followed by the message.
std::string GpuError::describe() const {
  std::string text(kind_name(kind));
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text;
}

}  // namespace zanbrel::gpu
