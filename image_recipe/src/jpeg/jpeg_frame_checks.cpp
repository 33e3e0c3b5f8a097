#include "image_recipe/src/jpeg/jpeg_frame_checks.hpp"

#include <fmt/format.h>

#include "image_recipe/src/jpeg/jpeg_failure.hpp"

namespace zanbrel {

uint64_t least_scan_bytes(uint32_t width, uint32_t height, JpegCoding coding) {
  uint64_t units = 0;
  switch (coding) {
    case JpegCoding::HuffmanLossless:
      units = uint64_t(width) * height;
      break;
    case JpegCoding::HuffmanDct:
      units = ((uint64_t(width) + 7) / 8) * ((uint64_t(height) + 7) / 8);
      break;
    case JpegCoding::Arithmetic:
      return 0;
  }
  return (units + 7) / 8;
}

Result<void> check_frame_before_pixels(uint32_t width, uint32_t height, JpegCoding coding,
                                       const JpegPixelFormat& format, uint64_t scan_bytes,
                                       const JpegHeaderCheck& before_pixels) {
  if (before_pixels)
    ZB_TRY_VOID(before_pixels({width, height, format.color_type, format.bit_depth}));
  const uint64_t least = least_scan_bytes(width, height, coding);
  if (scan_bytes >= least) return {};
  return jpeg_failed(
      "decode",
      jpeg_pixel_failure(fmt::format("JPEG data too short for its frame: {} bytes of scans, at "
                                     "least {} needed",
                                     scan_bytes, least),
                         width, height, format.name));
}

}  // namespace zanbrel
