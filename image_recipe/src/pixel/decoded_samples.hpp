// Raw samples of a decoded image file, in the layout the texture upload takes, and the bound
// on how large a decoded image may be.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "color/src/icc/color_type.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Decoders refuse images whose sample buffer would exceed 1 GiB: the size of a 16384 × 16384
// RGBA 8-bit image, the largest texture side devices commonly allow. A header alone can claim
// sizes a small file never fills (width and height up to 2^31 in PNG), so the buffer is bounded
// before it is allocated.
inline constexpr uint64_t kMaxDecodedImageBytes = uint64_t(1) << 30;

// a × b, or the largest uint64_t when the product does not fit: sizes computed from header
// fields compare as too large instead of wrapping to a small number.
inline uint64_t saturating_product(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Rows top to bottom without padding; 16-bit samples big-endian; samples below 8 bits packed
// most significant first with each row starting on a byte boundary.
struct DecodedSamples {
  std::vector<uint8_t> bytes;
  uint32_t width{};
  uint32_t height{};
  ColorType color_type{};
  uint8_t bit_depth{};
  // PNG PLTE and tRNS contents as stored, when the file has them.
  std::optional<std::vector<uint8_t>> palette;
  std::optional<std::vector<uint8_t>> transparency;
};

// An empty buffer with room for `size` bytes, none of them touched yet, or absent when the size
// exceeds kMaxDecodedImageBytes or the allocation fails.
std::optional<std::vector<uint8_t>> reserve_sample_buffer(uint64_t size);

// What an allocation that fails while decoding or uploading a width × height image reports, in
// place of an exception that would surface as an internal error.
std::unexpected<Error> out_of_memory_for_image(uint32_t width, uint32_t height);

}  // namespace zanbrel
