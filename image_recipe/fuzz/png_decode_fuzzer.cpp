// Fuzz driver: decodes arbitrary bytes as a PNG and converts what decodes for upload. The
// mutation loop mends chunk checksums after most edits, so that edits reach the chunk parsers
// instead of stopping at libpng's checksum test.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "image_recipe/fuzz/cpu_upload.hpp"
#include "image_recipe/src/png/png_decode.hpp"

namespace {

using zanbrel::fuzz::Bytes;

constexpr size_t kFirstChunk = 8;

uint32_t crc32(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Calls `visit(start, length)` for each whole chunk (start at its length field).
template <typename Visit>
void for_each_chunk(const Bytes& b, Visit visit) {
  size_t at = kFirstChunk;
  while (at + 12 <= b.size()) {
    const uint32_t length = zanbrel::fuzz::be32(b, at);
    if (length > b.size() - at - 12) return;
    visit(at, size_t{length});
    at += 12 + size_t{length};
  }
}

// Length and type fields, and the first bytes of each chunk's data (IHDR's sizes, depth and
// colour type; palette, transparency and profile headers).
std::vector<size_t> hot_offsets(const Bytes& b) {
  std::vector<size_t> hot;
  for_each_chunk(b, [&](size_t at, size_t length) {
    hot.push_back(at);
    hot.push_back(at + 4);
    for (size_t d = 0; d < 16 && d < length; ++d) hot.push_back(at + 8 + d);
  });
  return hot;
}

void repair_checksums(Bytes& b) {
  for_each_chunk(b, [&](size_t at, size_t length) {
    const uint32_t crc = crc32(&b[at + 4], 4 + length);
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto png = zanbrel::decode_png(std::span(data, size));
  if (png) zanbrel::fuzz::convert_for_upload(png->samples);
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  static const MutationHints hints{
      .tokens = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "iCCP", "sRGB", "gAMA", "cHRM", "cICP",
                 "acTL", "fcTL", "fdAT", "tEXt", "zTXt", "iTXt", "eXIf", "sBIT", "bKGD", "pHYs"},
      .hot_offsets = hot_offsets,
      .repair = repair_checksums};
  return hints;
}
