// ChaCha block function, PCG32 key expansion and the buffered word stream.
#include "linalg/src/algorithms/chacha_rng.hpp"

namespace zanbrel {

namespace {

// The order of steps matters, because each add, xor and rotate (by 16, 12, 8 and 7) reads the word
// the previous step wrote.
void quarter_round(std::array<uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<uint32_t, 16> chacha_block(const std::array<uint32_t, 16>& input, int double_rounds) {
  std::array<uint32_t, 16> x = input;
  for (int i = 0; i < double_rounds; ++i) {
    // The first four calls mix the columns and the next four mix the diagonals; together they make
    // one double round.
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Adding the input back after the rounds keeps the block from being an invertible permutation of
  // the state.
  for (size_t i = 0; i < 16; ++i) x[i] += input[i];
  return x;
}

std::array<uint32_t, 8> pcg32_key_words(uint64_t seed) {
  std::array<uint32_t, 8> words{};
  uint64_t s = seed;
  for (auto& w : words) {
    // The state advances before each output, so the first word comes from the seed's successor;
    // arithmetic wraps mod 2^64.
    s = s * 6364136223846793005ull + 11634580027462260723ull;
    const uint32_t xorshifted = static_cast<uint32_t>(((s >> 18) ^ s) >> 27);
    // The top five bits of the state pick the rotation.
    w = std::rotr(xorshifted, static_cast<int>(s >> 59));
  }
  return words;
}

ChaCha12Rng::ChaCha12Rng(uint64_t seed) {
  // "expand 32-byte k"
  state_[0] = 0x61707865;
  state_[1] = 0x3320646e;
  state_[2] = 0x79622d32;
  state_[3] = 0x6b206574;
  const auto key = pcg32_key_words(seed);
  for (size_t i = 0; i < 8; ++i) state_[4 + i] = key[i];
  // Words 12-13: block counter, 14-15: stream number; all start at zero.
}

uint32_t ChaCha12Rng::next_u32() {
  // used_ starts at 16, so the first call builds block 0 before returning anything.
  if (used_ == 16) {
    // The block uses the counter value from before the increment, so the first block uses counter
    // 0.
    block_ = chacha_block(state_, 6);
    // 64-bit block counter across words 12 (low) and 13 (high).
    if (++state_[12] == 0) ++state_[13];
    used_ = 0;
  }
  return block_[used_++];
}

}  // namespace zanbrel
