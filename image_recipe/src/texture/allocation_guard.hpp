// CPU passes over a whole image allocate buffers of its size; one that cannot be had is an error
// of that image, not an exception for the running task to report as an internal error.
#pragma once

#include <cstdint>
#include <new>

#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// `pass()`, or out_of_memory_for_image(width, height) when it runs out of memory.
template <typename Pass>
auto guard_allocation(uint32_t width, uint32_t height, Pass&& pass) -> decltype(pass()) {
  try {
    return pass();
  } catch (const std::bad_alloc&) {
    return out_of_memory_for_image(width, height);
  }
}

}  // namespace zanbrel
