// Test helper: checks that a value feeds exactly the expected bytes into a Hasher.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel::testing {

template <class T>
u128 hash_of(const T& value) {
  Hasher h;
  value.hash(h);
  return h.digest128();
}

// The streaming digest equals the one-shot digest of the same bytes, so equal digests mean
// equal byte streams.
inline u128 digest_of_bytes(const std::vector<uint8_t>& bytes) { return xxh3_128(bytes); }

// Little-endian bytes of a float's bit pattern, appended.
inline void append_f32(std::vector<uint8_t>& out, float v) {
  const auto bits = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
inline void append_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace zanbrel::testing
