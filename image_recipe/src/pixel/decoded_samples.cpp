// Bounded allocation of decoded sample buffers.
#include "image_recipe/src/pixel/decoded_samples.hpp"

#include <new>

namespace zanbrel {

std::optional<std::vector<uint8_t>> reserve_sample_buffer(uint64_t size) {
  if (size > kMaxDecodedImageBytes) return std::nullopt;
  try {
    std::vector<uint8_t> buffer;
    buffer.reserve(size_t(size));
    return buffer;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace zanbrel
