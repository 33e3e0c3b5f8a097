// How wide a neighbourhood filter may be: one side of its window, counted in 64 bits so that no
// radius wraps, must not exceed the device's largest texture side. Wider windows would ask for
// kernels of billions of weights, textures the device refuses, or passes that run for hours.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

// 2 x radius + 1, without overflow for any i32 or i64 radius of at least 0.
constexpr uint64_t window_side(int64_t radius) { return 2 * static_cast<uint64_t>(radius) + 1; }

// InvalidInput "{what} needs a window of {side} pixels, more than the device's largest texture
// side of {max_side}" when side > max_side.
Result<void> check_window_side(std::string_view what, uint64_t side, uint32_t max_side);

}  // namespace zanbrel
