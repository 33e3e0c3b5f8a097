// The 64-bit digest that names pipelines built from caller or generated WGSL text: SipHash-1-3
// with an all-zero key over a byte stream of texts and counts. Pipeline caches live in memory, so
// the digest only has to be stable within one process; it is nevertheless the standard function.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zanbrel {

// SipHash-1-3 of `bytes` with the key (0, 0).
uint64_t siphash13_zero_key(std::span<const uint8_t> bytes);

// Collects the stream: texts as their bytes and one 0xFF byte, counts as 8 bytes little-endian.
class ContentDigest {
 public:
  void write_str(std::string_view text);
  void write_u64(uint64_t value);
  void write_u8(uint8_t value) { bytes_.push_back(value); }
  // A list of texts: its length, then each text.
  void write_str_list(std::span<const std::string> texts);
  uint64_t finish() const { return siphash13_zero_key(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace zanbrel
