// A bounds-checked walk over the chunks of a PNG file, without decompressing anything.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct PngChunk {
  char type[4];
  std::span<const uint8_t> data;  // a view into the caller's bytes
  uint32_t stored_crc;            // 0 for an IDAT cut short
  std::string_view name() const { return {type, 4}; }
  // Whether the stored CRC matches the type and data.
  bool crc_matches() const;
};

// The CRC-32 PNG uses, continued from `crc` (start with 0).
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The chunks from the signature on, stopping after the first IDAT when `stop_at_idat` (else
// after IEND or at the end of the bytes). Fails with "Could not read PNG info" for a wrong
// signature, a chunk running past the end, a first chunk other than IHDR, or (when stopping
// at IDAT) no IDAT. A first IDAT cut short is returned as far as it goes. CRCs are not
// checked here.
Result<std::vector<PngChunk>> read_png_chunks(std::span<const uint8_t> bytes, bool stop_at_idat);

// The data bytes of the IDAT chunks that follow one another from `first_idat`, a chunk that
// read_png_chunks found in `bytes`: all the image data a decoder can read, as it ends at the
// first chunk of another type. A chunk cut short counts as far as it goes.
uint64_t idat_run_bytes(std::span<const uint8_t> bytes, const PngChunk& first_idat);

uint32_t read_be32(const uint8_t* p);

void append_be32(std::vector<uint8_t>& out, uint32_t value);

// Appends one chunk whose data is the concatenation of `parts`, with its length and CRC.
void append_png_chunk(std::vector<uint8_t>& out, std::string_view type,
                      std::initializer_list<std::span<const uint8_t>> parts);

}  // namespace zanbrel
