/*
 * Turns a filter window wider than the device's largest texture side into an InvalidInput naming
 * the filter, the side and the limit; equal sides pass.
 */
#include "image_recipe/src/shaders/neighbourhood_limits.hpp"

#include <fmt/format.h>

namespace zanbrel {

Result<void> check_window_side(std::string_view what, uint64_t side, uint32_t max_side) {
  if (side <= max_side) return {};
  return invalid_input(
      fmt::format("{} needs a window of {} pixels, more than the device's largest texture side "
                  "of {}",
                  what, side, max_side));
}

}  // namespace zanbrel
