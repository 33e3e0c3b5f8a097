/*
 * Scalar arithmetic for the Float and Int node kinds, as free functions that share no state. The
 * Float functions apply single-precision operations in a fixed order, and only division reports an
 * error. The Int functions wrap by computing in uint32_t, while round_to_int saturates instead.
 * int_range checks the order of its bounds and a length cap before building its list.
 */
#include "graph/src/nodes/number_math.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel::number_math {

Result<float> divide(float a, float b) {
  if (b == 0.0f) return fail(errors::DivideByZero{});
  return a / b;
}

float min(float a, float b) {
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

float max(float a, float b) {
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

float lerp(float x, float from, float to) {
  float weighted_from = 1.0f - x;
  weighted_from = weighted_from * from;
  const float weighted_to = to * x;
  return weighted_to + weighted_from;
}

float abs(float number) {
  // Only bit 31 is cleared, so -0.0f (0x80000000) becomes +0.0f.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(number) & 0x7FFFFFFFu);
}

int32_t round_to_int(float number) {
  const float rounded = std::round(number);
  // Converting a NaN or out-of-range float to int32_t is undefined behaviour, which is why every
  // check comes before the cast.
  if (std::isnan(rounded)) return 0;
  // 2^31 is exactly representable; every float below it fits in an Int.
  if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  // -2147483648.0f itself passes and converts exactly to the Int minimum.
  if (rounded < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrapping_subtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t wrapping_multiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t wrapping_abs(int32_t number) {
  // For example, -5 becomes 0u - 0xFFFFFFFB = 5.
  return number < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(number)) : number;
}

Result<GenericList> int_range(int32_t min, int32_t max) {
  if (min > max) {
    return fail(errors::UserInputError{"min must be less than or equal to max"});
  }
  // The difference is computed in 64 bits: min -2147483648 and max 2147483647 give 4294967295 + 1
  // = 2^32, which the cap then rejects.
  const uint64_t count = static_cast<uint64_t>(int64_t{max} - int64_t{min}) + 1;
  if (count > kMaxRangeItems) {
    return fail(errors::UserInputError{
        fmt::format("range of {} items is longer than the limit of {}", count, kMaxRangeItems)});
  }
  GenericList::Builder items;
  // Counting by index keeps the loop from stepping past max, which may be the largest Int.
  for (uint64_t i = 0; i < count; ++i) {
    // min + i never exceeds max, so the narrowing cast is exact.
    items.push_back(Type::make<TypeKind::Int>(static_cast<int32_t>(int64_t{min} + int64_t(i))));
  }
  return std::move(items).finish();
}

}  // namespace zanbrel::number_math
