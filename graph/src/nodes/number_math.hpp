// The arithmetic behind the Float and Int nodes, as plain functions on scalars.
//
// Floats are IEEE single precision, one rounding per operation in the order written here (the
// build forbids contraction into fused multiply-adds). Ints are 32-bit two's complement and
// their sums, differences, products and absolute values wrap: they are computed on unsigned
// values, where overflow is defined.
#pragma once

#include <cstdint>

#include "graph/src/value/generic_list.hpp"
#include "graph/src/value/type.hpp"  // completes the list items for callers
#include "kit/src/error.hpp"

namespace zanbrel::number_math {

// a / b; a divisor that compares equal to zero (either sign, not NaN) fails with DivideByZero.
Result<float> divide(float a, float b);

// The smaller (larger) of a and b. A NaN b yields a; otherwise a only when strictly smaller
// (larger), else b. One NaN is passed over, two give NaN, and equal values (+0 against -0
// included) give b.
float min(float a, float b);
float max(float a, float b);

// to * x + (1 - x) * from, rounded in the order (1 - x), (1 - x) * from, to * x, sum; x is not
// clamped, so 0 * infinity at either end gives NaN rather than the other end's value.
float lerp(float x, float from, float to);

// The value with its sign bit cleared; nothing else changes, NaN payloads included.
float abs(float number);

// Round half away from zero, then saturate to the Int range; NaN gives 0.
int32_t round_to_int(float number);

int32_t wrapping_add(int32_t a, int32_t b);
int32_t wrapping_subtract(int32_t a, int32_t b);
int32_t wrapping_multiply(int32_t a, int32_t b);
// -2147483648 is its own absolute value.
int32_t wrapping_abs(int32_t number);

// The most items an Int range may hold. The full span of Int would need hundreds of gigabytes
// of list storage; a longer range fails with UserInputError instead of exhausting memory.
inline constexpr uint64_t kMaxRangeItems = uint64_t{1} << 24;

// The Ints min, min + 1, ..., max as a list of Int values. min > max fails with UserInputError
// "min must be less than or equal to max"; the walk stops on max, so max = 2147483647 is fine.
Result<GenericList> int_range(int32_t min, int32_t max);

}  // namespace zanbrel::number_math
