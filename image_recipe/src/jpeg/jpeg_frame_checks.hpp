// The checks both JPEG decoders make between reading the headers and decoding the first pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/jpeg/jpeg_pixel_format.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

enum class JpegCoding : uint8_t { HuffmanDct, HuffmanLossless, Arithmetic };

// The fewest bytes any scans of a frame of this size and coding can take: a Huffman code is at
// least one bit, and every sample (lossless) or 8 × 8 block (DCT; the DC coefficient) of the
// largest component needs one. Arithmetic coding can spend far less than a bit on a symbol, so
// it has no such bound (0).
uint64_t least_scan_bytes(uint32_t width, uint32_t height, JpegCoding coding);

// In order: `before_pixels`' error unchanged; then JPEGDecodeFailed at stage "decode" when the
// bytes from the first scan on (`scan_bytes`, tables and markers included) are fewer than the
// frame's scans need, so that a file claiming a frame far larger than it is fails before
// anything of the frame's size is allocated or decoded.
Result<void> check_frame_before_pixels(uint32_t width, uint32_t height, JpegCoding coding,
                                       const JpegPixelFormat& format, uint64_t scan_bytes,
                                       const JpegHeaderCheck& before_pixels);

}  // namespace zanbrel
