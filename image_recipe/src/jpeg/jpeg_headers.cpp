// The marker walk: every read is checked against the end of the bytes first.
#include "image_recipe/src/jpeg/jpeg_headers.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace zanbrel {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDhp = 0xDE, kApp1 = 0xE1, kApp2 = 0xE2;
constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr std::string_view kIccHeader{"ICC_PROFILE\0", 12};

uint16_t big_endian_u16(std::span<const uint8_t> b, size_t at) {
  return uint16_t((b[at] << 8) | b[at + 1]);
}

bool starts_with(std::span<const uint8_t> data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// SOF0 to SOF15; 0xC4 (DHT), 0xC8 (JPG) and 0xCC (DAC) share the range but are tables.
bool is_frame_header(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers without a length field: TEM and the restart markers.
bool stands_alone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

struct IccChunk {
  uint8_t sequence;
  uint8_t count;
  std::span<const uint8_t> payload;
};

// The chunks form one profile when they agree on their count and each sequence number from 1 to
// that count occurs exactly once; a partial or contradictory set is treated as no profile.
std::optional<std::vector<uint8_t>> join_icc_chunks(std::vector<IccChunk> chunks) {
  if (chunks.empty()) return std::nullopt;
  std::ranges::sort(chunks, {}, &IccChunk::sequence);
  const uint8_t count = chunks.front().count;
  if (chunks.size() != count) return std::nullopt;
  std::vector<uint8_t> profile;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].count != count || chunks[i].sequence != i + 1) return std::nullopt;
    profile.insert(profile.end(), chunks[i].payload.begin(), chunks[i].payload.end());
  }
  if (profile.empty()) return std::nullopt;
  return profile;
}

// A frame header's body of at least 6 bytes; the sampling factors of as many components as it
// holds.
JpegFrame read_frame(uint8_t marker, std::span<const uint8_t> body) {
  JpegFrame frame{marker, body[0], big_endian_u16(body, 1), big_endian_u16(body, 3), body[5], {}};
  for (size_t at = 6; at + 3 <= body.size() && frame.sampling.size() < frame.components; at += 3)
    frame.sampling.push_back({uint8_t(body[at + 1] >> 4), uint8_t(body[at + 1] & 0x0F)});
  return frame;
}

// Visits every segment before the first scan other than the frame header, as (marker, body).
template <class OnSegment>
JpegLayout walk_segments(std::span<const uint8_t> bytes, OnSegment on_segment) {
  JpegLayout found;
  const size_t n = bytes.size();
  if (n < 2 || bytes[0] != 0xFF || bytes[1] != kSoi) return found;
  size_t at = 2;
  while (at < n && bytes[at] == 0xFF) {
    while (at < n && bytes[at] == 0xFF) ++at;  // fill bytes before the marker code
    if (at >= n) break;
    const uint8_t marker = bytes[at++];
    if (stands_alone(marker)) continue;
    if (marker == kSos) found.first_scan = at - 2;
    if (marker == 0x00 || marker == kSoi || marker == kEoi || marker == kSos) break;
    if (n - at < 2) break;
    const size_t length = big_endian_u16(bytes, at);
    if (length < 2 || n - at < length) break;
    const std::span<const uint8_t> body = bytes.subspan(at + 2, length - 2);
    at += length;
    if (marker == kDhp) found.hierarchical = true;
    if (!is_frame_header(marker)) {
      on_segment(marker, body);
    } else if (body.size() < 6) {
      break;
    } else if (!found.frame) {
      found.frame = read_frame(marker, body);
    }
  }
  return found;
}

}  // namespace

JpegLayout find_jpeg_frame(std::span<const uint8_t> bytes) {
  return walk_segments(bytes, [](uint8_t, std::span<const uint8_t>) {});
}

JpegHeaders scan_jpeg_headers(std::span<const uint8_t> bytes) {
  JpegHeaders found;
  std::vector<IccChunk> icc_chunks;
  found.layout = walk_segments(bytes, [&](uint8_t marker, std::span<const uint8_t> body) {
    if (marker == kApp1 && found.exif.empty() && starts_with(body, kExifHeader)) {
      found.exif = body;
    } else if (marker == kApp2 && body.size() >= kIccHeader.size() + 2 &&
               starts_with(body, kIccHeader)) {
      icc_chunks.push_back({body[kIccHeader.size()], body[kIccHeader.size() + 1],
                            body.subspan(kIccHeader.size() + 2)});
    }
  });
  found.icc_profile = join_icc_chunks(std::move(icc_chunks));
  return found;
}

}  // namespace zanbrel
