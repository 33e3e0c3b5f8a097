// The checks both JPEG decoders make between reading the headers and decoding the first pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/jpeg/jpeg_headers.hpp"
#include "image_recipe/src/jpeg/jpeg_pixel_format.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

enum class JpegCoding : uint8_t { HuffmanDct, HuffmanLossless, Arithmetic };

// Why neither decoder reads a file, known from its headers up to the first scan: hierarchical
// files (a DHP segment or a differential frame), lossless arithmetic coding, and arithmetic
// coding above 8 bits. Absent for every other file.
std::optional<std::string_view> unread_coding(const JpegLayout& layout);

// The fewest bytes any scans of a frame of this size, sampling and coding can take. A Huffman
// code is at least one bit, and every scan codes each sample (lossless) or each 8 × 8 block's DC
// coefficient (DCT: sequential scans, and a progressive file's first DC scan) that its
// components hold. A component sampled (h, v) in a frame whose largest factors are (Hmax, Vmax)
// has ceil(X·h/Hmax) × ceil(Y·v/Vmax) samples; a scan of it alone codes exactly those (DCT: the
// blocks that cover them), and a scan of several components whole MCUs, which cover at least as
// many. Later scans only add: a progressive AC scan can pass over thousands of blocks in a few
// bits, so it counts for nothing. Arithmetic coding can spend far less than a bit on a symbol,
// so it has no such bound (0).
uint64_t least_scan_bytes(uint32_t width, uint32_t height, std::span<const JpegSampling> sampling,
                          JpegCoding coding);

// In order: `before_pixels`' error unchanged; then JPEGDecodeFailed at stage "decode" when the
// bytes from the first scan on (`scan_bytes`, tables and markers included) are fewer than the
// frame's scans need, so that a file claiming a frame far larger than it is fails before
// anything of the frame's size is allocated or decoded.
Result<void> check_frame_before_pixels(uint32_t width, uint32_t height,
                                       std::span<const JpegSampling> sampling, JpegCoding coding,
                                       const JpegPixelFormat& format, uint64_t scan_bytes,
                                       const JpegHeaderCheck& before_pixels);

}  // namespace zanbrel
