// Chunk walk over PNG bytes; every length is checked against what is left.
#include "image_recipe/src/png/png_chunks.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zanbrel {

// Reads four bytes as a big-endian value, the byte order PNG uses.
uint32_t read_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// zlib's crc32 is continued from `crc`, so a CRC can be built over separate spans.
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  return uint32_t(crc32(crc, bytes.data(), uInt(bytes.size())));
}

void append_be32(std::vector<uint8_t>& out, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                            uint8_t(value)};
  out.insert(out.end(), bytes, bytes + 4);
}

// The CRC covers the type and data, starting at type_at, but not the length field.
void append_png_chunk(std::vector<uint8_t>& out, std::string_view type,
                      std::initializer_list<std::span<const uint8_t>> parts) {
  size_t length = 0;
  for (auto part : parts) length += part.size();
  append_be32(out, uint32_t(length));
  const size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  append_be32(out, png_crc32({out.data() + type_at, out.size() - type_at}));
}

// The CRC over the four type bytes is continued over the data, matching how a PNG CRC is formed.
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
    // Fewer than 8 bytes cannot hold a chunk's length and type.
    if (remaining < 8) return unreadable();
    uint64_t length = read_be32(&bytes[pos]);
    PngChunk chunk{};
    std::memcpy(chunk.type, &bytes[pos + 4], 4);
    if (length > 0x7FFFFFFFu) return unreadable();
    // 12 bytes are the length, type and CRC around the data.
    if (remaining < 12 + length) {
      // Image data cut short is the pixel decoder's error to report, not a header fault.
      if (chunks.empty() || !(stop_at_idat && chunk.name() == "IDAT")) return unreadable();
      // A truncated first IDAT keeps what is present, and its stored_crc stays 0 from
      // value-initialisation.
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
  // When stop_at_idat is set, reaching this line means no IDAT was found. Without it, the bytes
  // may end without an IEND.
  if (stop_at_idat || chunks.empty()) return unreadable();
  return chunks;
}

uint64_t idat_run_bytes(std::span<const uint8_t> bytes, const PngChunk& first_idat) {
  uint64_t total = 0;
  // The 8 bytes before the data are the chunk's length and type.
  size_t pos = size_t(first_idat.data.data() - bytes.data()) - 8;
  while (bytes.size() - pos >= 8 && std::memcmp(&bytes[pos + 4], "IDAT", 4) == 0) {
    const uint64_t held = bytes.size() - pos - 8;
    const uint64_t length = read_be32(&bytes[pos]);
    // A chunk with length 100 but only 50 bytes held adds 50. A missing CRC alone also ends the
    // run here.
    if (length + 4 > held) return total + std::min(length, held);
    total += length;
    pos += 12 + size_t(length);
  }
  return total;
}

}  // namespace zanbrel
