// The one conversion of a GPU-layer failure into the engine's Error. Including this lets
// ZB_TRY and ZB_CO_TRY take gpu::GpuResult values directly.
#pragma once

#include <expected>
#include <string_view>

#include "gpu/src/error.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// InternalUnexpected with the GPU layer's "<kind>: <message>", after "<context>: " when a
// context is given (e.g. which buffer was being made).
Error to_error(const gpu::GpuError& error, std::string_view context = {});

// ZB_TRY and ZB_CO_TRY propagate a GPU failure as its Error.
inline Error propagated_error(gpu::GpuError&& error) { return to_error(error); }

// `return fail(made.error(), "uniforms");`
inline std::unexpected<Error> fail(const gpu::GpuError& error, std::string_view context = {}) {
  return std::unexpected<Error>(to_error(error, context));
}

}  // namespace zanbrel
