// Test helper: checks that a value feeds exactly the given bytes into a hasher.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/src/hasher.hpp"

namespace zanbrel::testing {

// The hand-written bytes go through the one-shot XXH3, the value through the streaming state.
template <class T>
void expect_hash_bytes(const T& value, const std::vector<uint8_t>& bytes) {
  Hasher h;
  value.hash(h);
  EXPECT_EQ(h.digest64(), xxh3_64(bytes));
  EXPECT_EQ(h.digest128(), xxh3_128(bytes));
}

}  // namespace zanbrel::testing
