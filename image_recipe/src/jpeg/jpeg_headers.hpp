// A bounds-checked walk over the marker segments of a JPEG file up to its first scan: the frame
// header (how the file is coded and at what precision), the EXIF payload and the embedded ICC
// profile. It lets the decoder pick a library for the file before any library sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zanbrel {

struct JpegFrame {
  uint8_t marker{};     // SOF0 to SOF15 (0xC0 to 0xCF, not DHT, JPG or DAC)
  uint8_t precision{};  // bits per sample
  uint16_t height{};
  uint16_t width{};
  uint8_t components{};

  // SOF3, SOF7, SOF11 and SOF15: predictive coding, exact samples of any precision up to 16.
  bool lossless() const { return (marker & 0x03) == 0x03; }
};

struct JpegHeaders {
  // The first frame header, absent when the walk ended before one.
  std::optional<JpegFrame> frame;
  // Whether the walk reached a start-of-scan marker: every header segment before it was whole.
  bool reached_scan = false;
  // The payload of the first APP1 segment that starts with "Exif\0\0", that header included;
  // empty when there is none. It points into the scanned bytes.
  std::span<const uint8_t> exif;
  // The APP2 "ICC_PROFILE" segments joined in their sequence order; absent when there are none
  // or they do not form one complete, consistent set.
  std::optional<std::vector<uint8_t>> icc_profile;
};

// Walks from the start-of-image marker to the first start-of-scan marker. Anything that is not
// a well-formed segment ends the walk early, keeping what was found before it; the decoder that
// reads the file afterwards reports the damage in its own words.
JpegHeaders scan_jpeg_headers(std::span<const uint8_t> bytes);

}  // namespace zanbrel
