/*
 * Each Hasher owns one heap-allocated XXH3 streaming state. Typed writes become fixed
 * little-endian bytes that feed the 128-bit update. Digests only read the state, so a hasher can
 * keep taking bytes after one. A copy allocates its own state and duplicates the stream so far.
 */
#include "kit/src/hasher.hpp"

#include <new>

namespace zanbrel {
namespace {

template <class T>
void write_le(Hasher& h, T v) {
  uint8_t bytes[sizeof(T)];
  // Byte i holds bits 8i to 8i+7, so 0x0102 goes in as 02 01 on any host byte order.
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  h.write_bytes(bytes, sizeof(T));
}

XXH3_state_t* new_state() {
  XXH3_state_t* state = XXH3_createState();
  // A failed allocation throws instead of leaving a Hasher with a null state.
  if (state == nullptr) throw std::bad_alloc();
  return state;
}

}  // namespace

Hasher::Hasher() : state_(new_state()) { XXH3_128bits_reset(state_); }
Hasher::~Hasher() { XXH3_freeState(state_); }
Hasher::Hasher(const Hasher& other) : state_(new_state()) { XXH3_copyState(state_, other.state_); }
Hasher& Hasher::operator=(const Hasher& other) {
  // Both sides already own a state, so assignment copies into the existing one.
  if (this != &other) XXH3_copyState(state_, other.state_);
  return *this;
}

void Hasher::write_bytes(std::span<const uint8_t> bytes) {
  write_bytes(bytes.data(), bytes.size());
}
void Hasher::write_bytes(const void* data, size_t size) {
  if (size != 0) XXH3_128bits_update(state_, data, size);
}
void Hasher::write_u16(uint16_t v) { write_le(*this, v); }
void Hasher::write_u32(uint32_t v) { write_le(*this, v); }
void Hasher::write_u64(uint64_t v) { write_le(*this, v); }
void Hasher::write_u128(u128 v) {
  // Low half first gives the 16-byte little-endian form.
  write_u64(low_half(v));
  write_u64(high_half(v));
}
void Hasher::write_str(std::string_view text) {
  write_bytes(text.data(), text.size());
  // The terminator keeps neighbouring strings apart: "ab","c" and "a","bc" hash differently, and
  // 0xFF never occurs in valid UTF-8.
  write_u8(0xFF);
}
void Hasher::reset() { XXH3_128bits_reset(state_); }

// The 128-bit and 64-bit streaming states share one layout in XXH3; the 64-bit digest of a
// state fed through the 128-bit update is the same as a 64-bit stream of the same bytes.
uint64_t Hasher::digest64() const { return XXH3_64bits_digest(state_); }
u128 Hasher::digest128() const {
  XXH128_hash_t h = XXH3_128bits_digest(state_);
  return make_u128(h.high64, h.low64);
}

uint64_t xxh3_64(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }
u128 xxh3_128(std::span<const uint8_t> bytes) {
  XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return make_u128(h.high64, h.low64);
}

}  // namespace zanbrel
