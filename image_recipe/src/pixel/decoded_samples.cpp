// Bounded allocation of decoded sample buffers.
#include "image_recipe/src/pixel/decoded_samples.hpp"

#include <fmt/format.h>

#include <new>

namespace zanbrel {

std::optional<std::vector<uint8_t>> reserve_sample_buffer(uint64_t size) {
  // Checking before the cast to size_t bounds the reservation below 1 GiB on any target.
  if (size > kMaxDecodedImageBytes) return std::nullopt;
  try {
    std::vector<uint8_t> buffer;
    buffer.reserve(size_t(size));
    return buffer;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::unexpected<Error> out_of_memory_for_image(uint32_t width, uint32_t height) {
  return invalid_input(fmt::format("not enough memory to decode a {} x {} image", width, height));
}

}  // namespace zanbrel
