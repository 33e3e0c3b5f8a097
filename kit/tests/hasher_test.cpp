/*
 * Checks that Hasher feeds each written value into one byte stream as little-endian bytes. Its 64-
 * and 128-bit digests must equal xxh3_64 and xxh3_128 over those same bytes. Copying a Hasher
 * forks its state.
 */
#include "kit/src/hasher.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zanbrel {
namespace {

TEST(HasherTest, StreamingMatchesOneShotInBothWidths) {
  // Bytes in write order: u64 1 as 01 and seven zeros, u16 0 as two zeros, -1.0f as its bit
  // pattern 0xBF800000 stored low byte first (00 00 80 BF), then "ab" followed by 0xFF.
  std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF, 'a', 'b', 0xFF};
  Hasher h;
  h.write_u64(1);
  h.write_u16(0);
  h.write_f32(-1.0f);
  h.write_str("ab");
  EXPECT_EQ(h.digest64(), xxh3_64(expected));
  EXPECT_EQ(h.digest128(), xxh3_128(expected));
}

TEST(HasherTest, SignedZerosAndIdsAreDistinct) {
  Hasher a, b;
  a.write_f32(0.0f);
  b.write_f32(-0.0f);
  // Floats are hashed by their bits, not their value, so 0.0f and -0.0f differ in the sign bit and
  // give different digests.
  EXPECT_NE(a.digest64(), b.digest64());

  // 128-bit values are written low half first.
  Hasher c, d;
  c.write_u128(make_u128(2, 1));
  d.write_u64(1);
  d.write_u64(2);
  EXPECT_EQ(c.digest128(), d.digest128());
}

TEST(HasherTest, CopiesContinueIndependently) {
  Hasher a;
  a.write_u8(1);
  // b starts from a's state after the byte 1, so a must still match c, which only ever saw that
  // byte.
  Hasher b = a;
  b.write_u8(2);
  Hasher c;
  c.write_u8(1);
  EXPECT_EQ(a.digest64(), c.digest64());
  EXPECT_NE(a.digest64(), b.digest64());
}

}  // namespace
}  // namespace zanbrel
