// GPU-layer failures as engine errors.
#include "kit/src/gpu_error.hpp"

#include <string>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

// Wraps the GPU layer's description in InternalUnexpected; "<context>: " is prefixed only when a
// context is given, so an empty one adds no separator.
Error to_error(const gpu::GpuError& error, std::string_view context) {
  std::string description = error.describe();
  if (!context.empty()) description = std::string(context) + ": " + description;
  return errors::InternalUnexpected{std::move(description)};
}

}  // namespace zanbrel
