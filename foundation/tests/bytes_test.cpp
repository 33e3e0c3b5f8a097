// The shared immutable byte buffer.
#include "foundation/src/bytes.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zanbrel {
namespace {

// Comparing data() with the vector's old buffer shows that make moves the buffer in; use_count
// rises for the copy and falls back when the copy leaves scope.
TEST(Bytes, TakesTheVectorOverAndSharesItBetweenCopies) {
  std::vector<uint8_t> vector = {1, 2, 3};
  const uint8_t* storage = vector.data();
  Bytes bytes = Bytes::make(std::move(vector));
  EXPECT_EQ(bytes.data(), storage);  // moved, not copied
  EXPECT_EQ(bytes.use_count(), 1);
  {
    Bytes copy = bytes;
    EXPECT_EQ(copy.data(), storage);
    EXPECT_EQ(bytes.use_count(), 2);
    EXPECT_EQ(std::vector<uint8_t>(copy.span().begin(), copy.span().end()),
              (std::vector<uint8_t>{1, 2, 3}));
  }
  EXPECT_EQ(bytes.use_count(), 1);
}

// Each of the four threads holds its own captured copy and makes 10000 more, so a lost increment
// or decrement would leave the final count off 1.
TEST(Bytes, CopiesOnManyThreadsKeepTheCountRight) {
  Bytes bytes = Bytes::make(std::vector<uint8_t>(64, 7));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([bytes] {
      for (int i = 0; i < 10000; ++i) {
        Bytes copy = bytes;
        ASSERT_EQ(copy.span()[63], 7);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bytes.use_count(), 1);
}

// Each buffer writes its length as 8 little-endian bytes, then its bytes: {0xAB} adds
// 1,0,0,0,0,0,0,0,0xAB, and the empty buffer adds eight zero bytes and nothing else, 17 bytes in
// total.
TEST(Bytes, HashFeedsLengthThenBytes) {
  Hasher fed;
  Bytes::make({0xAB}).hash(fed);
  Bytes::make({}).hash(fed);
  Hasher direct;
  const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0};
  direct.write_bytes(expected);
  EXPECT_EQ(fed.digest128(), direct.digest128());
}

}  // namespace
}  // namespace zanbrel
