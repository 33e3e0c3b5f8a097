// The streaming hash every cache key is fed through. Values write their bytes in one fixed
// form: integers little-endian, counts and variant indices as 8 bytes, 128-bit ids as 16 bytes
// (low half first), floats as their raw IEEE bits (0.0 and -0.0 differ), text as UTF-8 bytes
// followed by one 0xFF byte.
#pragma once

#include <xxhash.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kit/src/int128.hpp"

namespace zanbrel {

class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher& other);
  Hasher& operator=(const Hasher& other);

  void write_bytes(std::span<const uint8_t> bytes);
  void write_bytes(const void* data, size_t size);
  void write_u8(uint8_t v) { write_bytes(&v, 1); }
  void write_u16(uint16_t v);
  void write_u32(uint32_t v);
  void write_u64(uint64_t v);
  void write_i32(int32_t v) { write_u32(static_cast<uint32_t>(v)); }
  void write_i64(int64_t v) { write_u64(static_cast<uint64_t>(v)); }
  void write_bool(bool v) { write_u8(v ? 1 : 0); }
  // Lengths, counts and variant indices.
  void write_usize(size_t v) { write_u64(static_cast<uint64_t>(v)); }
  void write_u128(u128 v);
  void write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }
  void write_f64(double v) { write_u64(std::bit_cast<uint64_t>(v)); }
  void write_str(std::string_view text);
  // Back to the empty stream, as a new hasher starts, keeping the state's allocation.
  void reset();

  uint64_t digest64() const;
  u128 digest128() const;

 private:
  XXH3_state_t* state_;
};

// One-shot forms.
uint64_t xxh3_64(std::span<const uint8_t> bytes);
u128 xxh3_128(std::span<const uint8_t> bytes);

}  // namespace zanbrel
