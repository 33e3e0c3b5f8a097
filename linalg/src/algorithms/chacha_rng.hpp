// The deterministic random source of k-means: ChaCha with 12 rounds, keyed from a 64-bit seed
// through the PCG32 output step. Its word stream is part of the k-means contract.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zanbrel {

// One ChaCha block: `double_rounds` column-and-diagonal rounds over `input`, then `input` added
// back word by word. ChaCha12 uses 6 double rounds.
std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& input, int double_rounds);

// The eight key words for `seed`: PCG32, advancing the state before each output.
std::array<uint32_t, 8> pcg32_key_words(uint64_t seed);

// Uniform index in [0, n), n >= 1, drawn from 32-bit words (64-bit words for n >= 2^32) with a
// widening multiply and at most one extra word when the low half lands near the top.
template <class NextWord>
uint64_t uniform_index(uint64_t n, NextWord&& next_word) {
  if (n <= UINT32_MAX) {
    const uint32_t n32 = static_cast<uint32_t>(n);
    const uint64_t m = static_cast<uint64_t>(next_word()) * n32;
    const uint32_t hi = static_cast<uint32_t>(m >> 32);
    const uint32_t lo = static_cast<uint32_t>(m);
    if (lo <= static_cast<uint32_t>(0u - n32)) return hi;
    const uint32_t extra = static_cast<uint32_t>((static_cast<uint64_t>(next_word()) * n32) >> 32);
    // The carry of lo + extra out of 32 bits.
    return hi + (static_cast<uint32_t>(lo + extra) < lo ? 1u : 0u);
  }
  auto next64 = [&] {
    const uint64_t low = next_word();
    const uint64_t high = next_word();
    return low | (high << 32);
  };
  const unsigned __int128 m = static_cast<unsigned __int128>(next64()) * n;
  const uint64_t hi = static_cast<uint64_t>(m >> 64);
  const uint64_t lo = static_cast<uint64_t>(m);
  if (lo <= 0 - n) return hi;
  const uint64_t extra =
      static_cast<uint64_t>((static_cast<unsigned __int128>(next64()) * n) >> 64);
  return hi + (lo + extra < lo ? 1u : 0u);
}

// A value in [0, 1) in steps of 2^-23, from the top 23 bits of one word.
inline float unit_float(uint32_t word) {
  return std::bit_cast<float>((word >> 9) | 0x3F800000u) - 1.0f;
}

class ChaCha12Rng {
 public:
  // Key from pcg32_key_words(seed), block counter 0, stream 0.
  explicit ChaCha12Rng(uint64_t seed);

  // The keystream's words in order: block 0's sixteen, then block 1's, ...
  uint32_t next_u32();
  // Uniform index in [0, n); n must be at least 1.
  uint64_t index_below(uint64_t n) {
    return uniform_index(n, [this] { return next_u32(); });
  }
  // total * (a value in [0, 1)).
  float float_below(float total) { return total * unit_float(next_u32()); }

 private:
  std::array<uint32_t, 16> state_{};
  std::array<uint32_t, 16> block_{};
  size_t used_ = 16;
};

}  // namespace zanbrel
