// Exact float comparison for tests of single-precision node results.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zanbrel::test {

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();

// Equal bit patterns (so -0.0 differs from +0.0), or NaN on both sides: NaNs made by 0/0 or
// 0*inf carry whatever payload the hardware picks.
inline bool same_bits(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

inline ::testing::AssertionResult same_float(float actual, float expected) {
  if (same_bits(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << actual << (std::signbit(actual) ? " (sign set)" : "") << ", expected "
         << expected << (std::signbit(expected) ? " (sign set)" : "");
}

}  // namespace zanbrel::test
