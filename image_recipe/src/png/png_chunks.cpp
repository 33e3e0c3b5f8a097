// Chunk walk over PNG bytes; every length is checked against what is left.
#include "image_recipe/src/png/png_chunks.hpp"

#include <algorithm>
#include <cstring>

namespace zanbrel {

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  crc = ~crc;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool PngChunk::crc_matches() const {
  uint32_t crc = png_crc32({reinterpret_cast<const uint8_t*>(type), 4});
  return png_crc32(data, crc) == stored_crc;
}

Result<std::vector<PngChunk>> read_png_chunks(std::span<const uint8_t> bytes, bool stop_at_idat) {
  auto unreadable = [] { return internal_error("Could not read PNG info"); };
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature))
    return unreadable();
  std::vector<PngChunk> chunks;
  size_t pos = 8;
  while (pos < bytes.size()) {
    uint64_t remaining = bytes.size() - pos;
    if (remaining < 8) return unreadable();
    uint64_t length = read_be32(&bytes[pos]);
    PngChunk chunk{};
    std::memcpy(chunk.type, &bytes[pos + 4], 4);
    if (length > 0x7FFFFFFFu) return unreadable();
    if (remaining < 12 + length) {
      // Image data cut short is the pixel decoder's error to report, not a header fault.
      if (chunks.empty() || !(stop_at_idat && chunk.name() == "IDAT")) return unreadable();
      chunk.data = bytes.subspan(pos + 8, std::min<size_t>(size_t(length), size_t(remaining - 8)));
      chunks.push_back(chunk);
      return chunks;
    }
    chunk.data = bytes.subspan(pos + 8, size_t(length));
    chunk.stored_crc = read_be32(&bytes[pos + 8 + size_t(length)]);
    if (chunks.empty() && chunk.name() != "IHDR") return unreadable();
    chunks.push_back(chunk);
    pos += 12 + size_t(length);
    if (stop_at_idat && chunk.name() == "IDAT") return chunks;
    if (chunk.name() == "IEND") break;
  }
  if (stop_at_idat || chunks.empty()) return unreadable();
  return chunks;
}

}  // namespace zanbrel
