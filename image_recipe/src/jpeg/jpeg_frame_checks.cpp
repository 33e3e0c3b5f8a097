/*
 * Implements the checks made between reading a JPEG's headers and decoding pixels. It refuses
 * codings that neither decoder reads, and it sets a lower bound on the bytes a frame's scans must
 * take, so that an undersized file fails before any frame-sized work. check_frame_before_pixels
 * runs the caller's check first, then compares against least_scan_bytes.
 */
#include "image_recipe/src/jpeg/jpeg_frame_checks.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "image_recipe/src/jpeg/jpeg_failure.hpp"

namespace zanbrel {
namespace {

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

std::optional<std::string_view> unread_coding(const JpegLayout& layout) {
  if (layout.hierarchical || (layout.frame && layout.frame->differential()))
    return "hierarchical JPEG files are not read";
  if (!layout.frame || !layout.frame->arithmetic()) return std::nullopt;
  if (layout.frame->lossless()) return "lossless arithmetic-coded JPEG files are not read";
  if (layout.frame->precision > 8) return "arithmetic-coded JPEG files above 8 bits are not read";
  return std::nullopt;
}

uint64_t least_scan_bytes(uint32_t width, uint32_t height, std::span<const JpegSampling> sampling,
                          JpegCoding coding) {
  // Arithmetic coding has no per-symbol minimum, so no bound is claimed.
  if (coding == JpegCoding::Arithmetic) return 0;
  // Factors outside 1 to 4 make the decoders refuse the frame; they must only not divide by 0.
  uint64_t h_max = 1, v_max = 1;
  for (const JpegSampling& s : sampling) {
    h_max = std::max<uint64_t>(h_max, s.h);
    v_max = std::max<uint64_t>(v_max, s.v);
  }
  const uint64_t side = coding == JpegCoding::HuffmanDct ? 8 : 1;
  uint64_t units = 0;
  for (const JpegSampling& s : sampling) {
    // For example, take a 100 × 50 DCT frame with Y at (2,2) and Cb at (1,1). Cb has
    // ceil(100·1/2)=50 by 25 samples, which is ceil(50/8)=7 by ceil(25/8)=4 blocks, so 28 blocks.
    const uint64_t across = ceil_div(ceil_div(uint64_t(width) * s.h, h_max), side);
    const uint64_t down = ceil_div(ceil_div(uint64_t(height) * s.v, v_max), side);
    units += across * down;
  }
  // Each unit costs at least one bit, rounded up to whole bytes.
  return ceil_div(units, 8);
}

Result<void> check_frame_before_pixels(uint32_t width, uint32_t height,
                                       std::span<const JpegSampling> sampling, JpegCoding coding,
                                       const JpegPixelFormat& format, uint64_t scan_bytes,
                                       const JpegHeaderCheck& before_pixels) {
  // The caller's check runs first, so its error wins over the too-short failure.
  if (before_pixels)
    ZB_TRY_VOID(before_pixels({width, height, format.color_type, format.bit_depth}));
  const uint64_t least = least_scan_bytes(width, height, sampling, coding);
  if (scan_bytes >= least) return {};
  return jpeg_failed(
      "decode",
      jpeg_pixel_failure(fmt::format("JPEG data too short for its frame: {} bytes of scans, at "
                                     "least {} needed",
                                     scan_bytes, least),
                         width, height, format.name));
}

}  // namespace zanbrel
