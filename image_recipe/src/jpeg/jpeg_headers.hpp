// A bounds-checked walk over the marker segments of a JPEG file up to its first scan. The routing
// walk reads only the frame header (how the file is coded, at what precision and size) and where
// the scans start, which picks a library for the file before any library sees it; the full walk
// also gathers the EXIF payload and the embedded ICC profile, for the decoder that finds neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zanbrel {

// A component's sampling factors: how many of its samples (lossless) or 8 × 8 blocks (DCT) one
// MCU holds across and down; 1 to 4 in a valid frame.
struct JpegSampling {
  uint8_t h{};
  uint8_t v{};
};

struct JpegFrame {
  uint8_t marker{};     // SOF0 to SOF15 (0xC0 to 0xCF, not DHT, JPG or DAC)
  uint8_t precision{};  // bits per sample
  uint16_t height{};
  uint16_t width{};
  uint8_t components{};
  // In component order; fewer than `components` only when the frame header is cut short.
  std::vector<JpegSampling> sampling;

  // SOF3, SOF7, SOF11 and SOF15: predictive coding, exact samples of any precision up to 16.
  bool lossless() const { return (marker & 0x03) == 0x03; }
  // SOF9 to SOF15: arithmetic rather than Huffman entropy coding.
  bool arithmetic() const { return (marker & 0x08) != 0; }
  // SOF5 to SOF7 and SOF13 to SOF15: a differential frame, which only hierarchical files have.
  bool differential() const { return (marker & 0x04) != 0; }
};

struct JpegLayout {
  // The first frame header, absent when the walk ended before one.
  std::optional<JpegFrame> frame;
  // Offset of the first start-of-scan marker, absent when the walk did not reach one: then some
  // header segment before it was cut short or malformed.
  std::optional<size_t> first_scan;
  // A DHP segment, which only hierarchical files have, came before the first scan.
  bool hierarchical{};
};

struct JpegHeaders {
  JpegLayout layout;
  // The payload of the first APP1 segment that starts with "Exif\0\0", that header included;
  // empty when there is none. It points into the scanned bytes.
  std::span<const uint8_t> exif;
  // The APP2 "ICC_PROFILE" segments joined in their sequence order; absent when there are none
  // or they do not form one complete, consistent set.
  std::optional<std::vector<uint8_t>> icc_profile;
};

// Both walks go from the start-of-image marker to the first start-of-scan marker. Anything that
// is not a well-formed segment ends the walk early, keeping what was found before it; the decoder
// that reads the file afterwards reports the damage in its own words.
//
// The routing walk: the frame header and the first scan's position; no other segment is read.
JpegLayout find_jpeg_frame(std::span<const uint8_t> bytes);
// The full walk, for the decoder that reads neither EXIF nor profile segments itself.
JpegHeaders scan_jpeg_headers(std::span<const uint8_t> bytes);

}  // namespace zanbrel
