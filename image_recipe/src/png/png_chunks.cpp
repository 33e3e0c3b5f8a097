// Chunk walk over PNG bytes; every length is checked against what is left.
#include "image_recipe/src/png/png_chunks.hpp"

#include <algorithm>
#include <cstring>

namespace zanbrel {

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

Result<std::vector<PngChunk>> read_png_chunks(std::span<const uint8_t> bytes, bool stop_at_idat) {
  auto unreadable = [] { return internal_error("Could not read PNG info"); };
  if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 8, kPngSignature)) return unreadable();
  std::vector<PngChunk> chunks;
  size_t pos = 8;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 12) return unreadable();
    uint64_t length = read_be32(&bytes[pos]);
    if (length > 0x7FFFFFFFu || bytes.size() - pos - 12 < length) return unreadable();
    PngChunk chunk{};
    std::memcpy(chunk.type, &bytes[pos + 4], 4);
    chunk.data = bytes.subspan(pos + 8, size_t(length));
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
