// The k-means random stream: ChaCha block function, PCG32 keying, index and float draws.
#include "linalg/src/algorithms/chacha_rng.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zanbrel {
namespace {

constexpr std::array<uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

std::array<uint32_t, 16> zero_key_state() {
  std::array<uint32_t, 16> s{};
  for (size_t i = 0; i < 4; ++i) s[i] = kSigma[i];
  return s;
}

TEST(ChaChaTest, BlockMatchesPublishedZeroKeyKeystreams) {
  // Keystream bytes 76 b8 e0 ad a0 f1 3d 90 ... of ChaCha20, zero key and nonce.
  const auto b20 = chacha_block(zero_key_state(), 10);
  EXPECT_EQ(b20[0], 0xade0b876u);
  EXPECT_EQ(b20[1], 0x903df1a0u);
  EXPECT_EQ(b20[15], 0x8665eeb2u);
  // Keystream bytes 9b f4 9a 6a 07 55 f9 53 ... of ChaCha12, zero key and nonce.
  const auto b12 = chacha_block(zero_key_state(), 6);
  EXPECT_EQ(b12[0], 0x6a9af49bu);
  EXPECT_EQ(b12[1], 0x53f95507u);
  EXPECT_EQ(b12[7], 0x5f15ae2eu);
}

TEST(ChaChaTest, SeedZeroStream) {
  const std::array<uint32_t, 8> key = {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06,
                                       0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7};
  EXPECT_EQ(pcg32_key_words(0), key);

  ChaCha12Rng rng(0);
  std::vector<uint32_t> words;
  for (int i = 0; i < 18; ++i) words.push_back(rng.next_u32());
  EXPECT_EQ(words[0], 0xcd2c6f7fu);
  EXPECT_EQ(words[1], 0xbb2a3fb2u);
  EXPECT_EQ(words[3], 0xc6017c94u);
  // Word 16 opens block 1: the counter advanced.
  EXPECT_EQ(words[16], 0x9e0d7facu);
  EXPECT_EQ(words[17], 0xbfd4a4aeu);
}

// Feeds scripted words and counts how many were taken.
struct Script {
  std::vector<uint32_t> words;
  size_t taken = 0;
  uint32_t operator()() { return words.at(taken++); }
};

TEST(ChaChaTest, UniformIndex) {
  struct Case {
    const char* name;
    uint64_t n;
    std::vector<uint32_t> words;
    uint64_t expected;
    size_t taken;
  };
  const Case cases[] = {
      {"top word", 3, {0xFFFFFFFF}, 2, 1},
      {"low half at threshold", 3, {0x55555556}, 1, 1},
      {"near top, no carry", 3, {0x55555555, 0x55555555}, 0, 2},
      {"near top, carry", 3, {0x55555555, 0x55555556}, 1, 2},
      {"n of one", 1, {0xFFFFFFFF}, 0, 1},
      // 64-bit range: two words, low half first.
      {"wide range", (1ull << 33), {0x00000000, 0x80000000}, 1ull << 32, 2},
      {"wide, near top, carry", (1ull << 32) + 1, {0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 1, 4},
      {"wide, near top, no carry", (1ull << 32) + 1, {0xFFFFFFFF, 0, 0, 0}, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script{c.words};
    EXPECT_EQ(uniform_index(c.n, script), c.expected);
    EXPECT_EQ(script.taken, c.taken);
  }
}

TEST(ChaChaTest, UnitFloatUsesTopTwentyThreeBits) {
  EXPECT_EQ(unit_float(0), 0.0f);
  EXPECT_EQ(unit_float(0x1FF), 0.0f);
  EXPECT_EQ(unit_float(0x200), 0x1p-23f);
  EXPECT_EQ(unit_float(0xFFFFFFFF), 1.0f - 0x1p-23f);
}

}  // namespace
}  // namespace zanbrel
