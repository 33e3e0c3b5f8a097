// Tuples, points and vectors: hash bytes and arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "linalg/src/point.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {
namespace {

// Runs a value's hash through a fresh Hasher, so each case can compare the digest with xxh3_64 of
// the exact bytes it should have fed.
template <class V>
uint64_t digest_of(const V& v) {
  Hasher h;
  v.hash(h);
  return h.digest64();
}

TEST(GeometryHashTest, BytesFedPerValue) {
  // The byte lists show that integer tuples feed an 8-byte little-endian length of 2 before their
  // int32 fields, while float tuples feed only each field's raw little-endian bits.
  struct Case {
    const char* name;
    std::function<uint64_t()> digest;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"Point2i has a length word",
       [] {
         return digest_of(Point2i{1, 2});
       },
       {0x02, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0}},
      {"Vector2i hashes as its tuple",
       [] {
         // -1 is fed as its two's complement bytes, FF FF FF FF.
         return digest_of(Vector2i{-1, 2});
       },
       {0x02, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}},
      {"Point2f has no length",
       [] {
         return digest_of(Point2f{1, 2});
       },
       {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}},
      {"negative zero keeps its sign bit",
       [] {
         // -0.0f is fed as 00 00 00 80, so it hashes differently from +0.0f even though the two
         // compare equal.
         return digest_of(Vector2f{-0.0f, 0.0f});
       },
       {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {"Vector3f",
       [] {
         return digest_of(Vector3f{1, -2, 0.5f});
       },
       {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F}},
      {"Tuple4f",
       [] {
         return digest_of(Tuple4f{0, 1, 2, 4});
       },
       {0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x40}},
      {"NaN fed with its own bits",
       [] {
         // The NaN keeps its payload bits (01 00 C0 7F), so different NaNs give different digests.
         return digest_of(Point2f{std::bit_cast<float>(0x7FC00001u), 1});
       },
       {0x01, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x80, 0x3F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.digest(), xxh3_64(c.bytes));
  }
}

TEST(GeometryArithmeticTest, PointsAndVectorsCombine) {
  const Point2f a{1, 2};
  const Point2f b{4, 6};
  // b - a = (3, 4), whose length is exactly 5.
  const Vector2f d = b - a;
  EXPECT_EQ(d, (Vector2f{3, 4}));
  EXPECT_EQ(d.length(), 5.0f);
  EXPECT_EQ(a + d, b);
  EXPECT_EQ(b - d, a);
  EXPECT_EQ(d * 0.5f, (Vector2f{1.5f, 2}));
  // 2d + -d = (6, 8) - (3, 4), which is exactly d because every value is representable.
  EXPECT_EQ(2.0f * d + -d, d);
  EXPECT_EQ((Vector3f{1, 2, 3} - Vector3f{1, 1, 1}), (Vector3f{0, 1, 2}));
}

TEST(GeometryArithmeticTest, IntegerArithmeticWraps) {
  const Point2i p{INT32_MAX, INT32_MIN};
  // INT32_MAX + 1 wraps to INT32_MIN and INT32_MIN - 1 wraps to INT32_MAX.
  EXPECT_EQ((p + Vector2i{1, -1}), (Point2i{INT32_MIN, INT32_MAX}));
  // Negating INT32_MIN wraps back to INT32_MIN, so the vector is unchanged.
  EXPECT_EQ((Vector2i{INT32_MIN, 0} * -1), (Vector2i{INT32_MIN, 0}));
}

}  // namespace
}  // namespace zanbrel
