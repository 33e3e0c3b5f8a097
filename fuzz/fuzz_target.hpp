// What a fuzz driver provides besides LLVMFuzzerTestOneInput: hints that steer the in-process
// mutation loop (driver_main.cpp) towards the bytes its parser trusts. libFuzzer and AFL++ ignore
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zanbrel::fuzz {

using Bytes = std::vector<uint8_t>;

struct MutationHints {
  // Words worth inserting or writing over bytes: chunk names, markers, keywords.
  std::vector<std::string_view> tokens;
  // Where counts, lengths and offsets live in this input; aimed at half of the time.
  std::vector<size_t> (*hot_offsets)(const Bytes& input) = nullptr;
  // Run after most mutations, to mend what would stop the parser at the door (checksums).
  void (*repair)(Bytes& input) = nullptr;
  // Byte order of the format's multi-byte integers.
  bool big_endian = true;
};

// The big-endian 32-bit integer at `at` (four bytes must be there).
inline uint32_t be32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// Defined by each driver.
const MutationHints& mutation_hints();

}  // namespace zanbrel::fuzz
