// Unsigned sums that stop at the largest value instead of wrapping. Byte counts add up what
// values share as often as it is shared, so they can pass what 64 bits hold; a count that
// wrapped would read as small, and a large one only makes a budget act sooner.
#pragma once

#include <cstdint>

namespace zanbrel {

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace zanbrel
