// Test helper: hash input written out by hand (little-endian integers, raw float bits, text then
// 0xFF), and checks that a value feeds exactly those bytes into a Hasher.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel::testing {

// The streaming digest of a value equals the one-shot digest of the same bytes, so equal digests
// mean equal byte streams.
struct HashBytes {
  std::vector<uint8_t> bytes;

  HashBytes& le(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  HashBytes& u64(uint64_t v) { return le(v, 8); }
  HashBytes& u128(zanbrel::u128 v) { return u64(low_half(v)).u64(high_half(v)); }
  HashBytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  HashBytes& f32(float v) { return le(std::bit_cast<uint32_t>(v), 4); }
  HashBytes& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  HashBytes& raw(std::span<const uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  HashBytes& text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0xFF);
    return *this;
  }
  uint64_t digest64() const { return xxh3_64(bytes); }
  zanbrel::u128 digest128() const { return xxh3_128(bytes); }
};

template <class T>
u128 hash_of(const T& value) {
  Hasher h;
  value.hash(h);
  return h.digest128();
}

// The hand-written bytes go through the one-shot XXH3, the value through the streaming state.
template <class T>
void expect_hash_bytes(const T& value, const std::vector<uint8_t>& bytes) {
  Hasher h;
  value.hash(h);
  EXPECT_EQ(h.digest64(), xxh3_64(bytes));
  EXPECT_EQ(h.digest128(), xxh3_128(bytes));
}

}  // namespace zanbrel::testing
