// A minimal TIFF directory walk: IFD0 only, first Orientation entry wins.
#include "image_recipe/src/jpeg/exif_orientation.hpp"

namespace zanbrel {

uint8_t parse_exif_orientation(std::span<const uint8_t> data) {
  // Positions are 64-bit so that offsets near 2^32 cannot wrap around.
  const uint64_t n = data.size();
  // Six bytes are needed before the header test can read data[5].
  if (n < 6) return 0;
  uint64_t base = 0;
  // With the APP1 header present, every TIFF offset counts from just after it.
  if (data[0] == 'E' && data[1] == 'x' && data[2] == 'i' && data[3] == 'f' && data[4] == 0 &&
      data[5] == 0)
    base = 6;
  // The TIFF header must fit: two byte-order bytes, two magic bytes (not checked) and IFD0's
  // four-byte offset.
  if (n - base < 8) return 0;
  bool little;
  if (data[base] == 'I' && data[base + 1] == 'I') {
    little = true;
  } else if (data[base] == 'M' && data[base + 1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  // Callers check that [at, at + 2) or [at, at + 4) lies inside the data.
  auto u16 = [&](uint64_t at) -> uint32_t {
    return little ? uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8)
                  : (uint32_t(data[at]) << 8) | data[at + 1];
  };
  auto u32 = [&](uint64_t at) -> uint64_t {
    return little ? uint64_t(u16(at)) | (uint64_t(u16(at + 2)) << 16)
                  : (uint64_t(u16(at)) << 16) | u16(at + 2);
  };

  const uint64_t ifd = u32(base + 4);
  // The directory's two-byte entry count must lie inside the data.
  if (n < base + ifd + 2) return 0;
  const uint64_t count = u16(base + ifd);
  if (count == 0) return 0;
  uint64_t entry = 0;
  bool found = false;
  for (uint64_t i = 0; i < count && !found; ++i) {
    // Entry i is the 12 bytes ending at end, after the 2-byte count; with ifd 8 and base 0, entry
    // 0 spans bytes 10 to 22.
    uint64_t end = base + ifd + 14 + 12 * i;
    if (n < end) return 0;
    entry = end - 12;
    found = u16(entry) == 0x0112;
  }
  if (!found) return 0;

  const uint32_t type = u16(entry + 2);
  const uint64_t cnt = u32(entry + 4);
  uint32_t value;
  // BYTE (1) and SHORT (3) with one value hold it inline at entry + 8; larger counts take the
  // first value at the stored offset from base.
  if (type == 1) {
    if (cnt == 0) return 0;
    if (cnt == 1) {
      value = data[entry + 8];
    } else {
      uint64_t off = u32(entry + 8);
      if (base + off >= n) return 0;
      value = data[base + off];
    }
  } else if (type == 3) {
    if (cnt == 0) return 0;
    if (cnt == 1) {
      value = u16(entry + 8);
    } else {
      uint64_t off = u32(entry + 8);
      if (n < base + off + 2) return 0;
      value = u16(base + off);
    }
  } else {
    return 0;
  }
  // Only the low byte is kept, and anything outside 1 to 8 then becomes 0.
  uint8_t b = uint8_t(value & 0xFF);
  return (b >= 1 && b <= 8) ? b : 0;
}

}  // namespace zanbrel
