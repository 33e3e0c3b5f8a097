// Scalar arithmetic of the number nodes: special floats, wrapping, rounding and saturation.
#include "graph/src/nodes/number_math.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "graph/tests/float_bits.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using test::kInf;
using test::kNaN;
using test::same_float;
constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr int32_t kMinInt = test::kIntMin;
constexpr int32_t kMaxInt = test::kIntMax;

// Two operands and the expected result; the division-by-zero cases leave expected at 0 and never
// read it.
struct Binary {
  float a;
  float b;
  float expected;
};

// Any non-zero divisor, NaN and infinities included, gives the IEEE quotient: 1 / inf is 0, -1 /
// inf is -0, inf / inf is NaN, and kMaxFloat / 0.5 overflows to inf.
TEST(NumberMath, DivisionGivesTheIeeeQuotientForEveryNonZeroDivisor) {
  const std::vector<Binary> cases = {
      {7.0f, 2.0f, 3.5f},      {1.0f, 3.0f, 1.0f / 3.0f}, {1.0f, kNaN, kNaN}, {1.0f, kInf, 0.0f},
      {-1.0f, kInf, -0.0f},    {0.0f, -5.0f, -0.0f},      {kInf, 2.0f, kInf}, {kInf, kInf, kNaN},
      {kMaxFloat, 0.5f, kInf}, {kNaN, 2.0f, kNaN},
  };
  for (const Binary& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    const Result<float> quotient = number_math::divide(c.a, c.b);
    ASSERT_TRUE(quotient.has_value()) << quotient.error().message();
    EXPECT_TRUE(same_float(*quotient, c.expected));
  }
}

// Both +0 and -0 divisors fail with DivideByZero whatever the dividend, so 0/0, NaN/0 and inf/-0
// fail rather than yielding NaN or inf.
TEST(NumberMath, DivisionByEitherZeroFails) {
  const std::vector<Binary> cases = {
      {1.0f, 0.0f, 0}, {1.0f, -0.0f, 0}, {0.0f, 0.0f, 0}, {kNaN, 0.0f, 0}, {kInf, -0.0f, 0}};
  for (const Binary& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    const Result<float> quotient = number_math::divide(c.a, c.b);
    ASSERT_FALSE(quotient.has_value());
    EXPECT_TRUE(quotient.error().is<errors::DivideByZero>());
    EXPECT_EQ(quotient.error().message(), "Divide by zero");
  }
}

// A single NaN is passed over and the other operand returned; two NaNs give NaN. When the operands
// compare equal, as 0 and -0 do, min and max both return the second, so (0, -0) gives -0 for each.
TEST(NumberMath, MinAndMaxPassOverOneNaNAndPreferTheSecondOnTies) {
  struct Case {
    float a;
    float b;
    float min;
    float max;
  };
  const std::vector<Case> cases = {
      {1.0f, 2.0f, 1.0f, 2.0f},     {2.0f, 1.0f, 1.0f, 2.0f},   {kNaN, 2.0f, 2.0f, 2.0f},
      {2.0f, kNaN, 2.0f, 2.0f},     {kNaN, kNaN, kNaN, kNaN},   {0.0f, -0.0f, -0.0f, -0.0f},
      {-0.0f, 0.0f, 0.0f, 0.0f},    {-kInf, kInf, -kInf, kInf}, {kNaN, -kInf, -kInf, -kInf},
      {-3.0f, -3.0f, -3.0f, -3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.a << ", " << c.b << ")");
    EXPECT_TRUE(same_float(number_math::min(c.a, c.b), c.min));
    EXPECT_TRUE(same_float(number_math::max(c.a, c.b), c.max));
  }
}

// Computes (1 - x) * from + x * to in float, rounding each step, so x outside [0, 1] extrapolates:
// x = 2 between 2 and 4 gives 6, and x = -1 gives 0. Equal ends need not give that end back
// exactly.
TEST(NumberMath, LerpWeighsBothEndsWithoutClampingX) {
  struct Case {
    float x;
    float from;
    float to;
    float expected;
  };
  const std::vector<Case> cases = {
      {0.5f, 2.0f, 4.0f, 3.0f},
      {2.0f, 2.0f, 4.0f, 6.0f},
      {-1.0f, 2.0f, 4.0f, 0.0f},
      {0.0f, 2.0f, 4.0f, 2.0f},
      {1.0f, 2.0f, 4.0f, 4.0f},
      // (1 - 1) * infinity is NaN: the far end does not win by being chosen.
      {1.0f, kInf, 4.0f, kNaN},
      {0.0f, 2.0f, kInf, kNaN},
      // Four roundings in the fixed order: the shorter from + x * (to - from), or a wider
      // intermediate, would give 3.0, 3.2 and -3.74999976 here.
      {0.1f, 3.0f, 3.0f, std::bit_cast<float>(0x403FFFFFu)},
      {0.1f, 3.0f, 5.0f, std::bit_cast<float>(0x404CCCCCu)},
      {0.3f, -7.5f, 5.0f, -3.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " between " << c.from << " and " << c.to);
    EXPECT_TRUE(same_float(number_math::lerp(c.x, c.from, c.to), c.expected));
  }
}

TEST(NumberMath, AbsClearsOnlyTheSignBit) {
  // A NaN with the sign bit set and extra payload bits; only the top bit may change, so the
  // payload survives.
  const uint32_t negative_nan_bits = 0xFFC01234u;
  const struct {
    uint32_t in;
    uint32_t out;
  } cases[] = {
      {std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(0.0f)},
      {std::bit_cast<uint32_t>(-kInf), std::bit_cast<uint32_t>(kInf)},
      {std::bit_cast<uint32_t>(-2.5f), std::bit_cast<uint32_t>(2.5f)},
      {std::bit_cast<uint32_t>(2.5f), std::bit_cast<uint32_t>(2.5f)},
      {negative_nan_bits, negative_nan_bits & 0x7FFFFFFFu},
      {0x80000001u, 0x00000001u},  // the smallest negative subnormal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in);
    EXPECT_EQ(std::bit_cast<uint32_t>(number_math::abs(std::bit_cast<float>(c.in))), c.out);
  }
}

// Halves round away from zero (2.5 to 3, -2.5 to -3, not to even). 0.49999997 stays 0, which
// floor(x + 0.5) would not give, because that float sum rounds to 1. Values beyond the int range
// and the infinities saturate at the limits, and NaN of either sign gives 0.
TEST(NumberMath, RoundToIntGoesHalfAwayFromZeroAndSaturates) {
  const struct {
    float in;
    int32_t out;
  } cases[] = {
      {0.5f, 1},
      {-0.5f, -1},
      {1.5f, 2},
      {2.5f, 3},
      {-2.5f, -3},
      {-0.4f, 0},
      {0.49999997f, 0},
      {-0.0f, 0},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, kMinInt},
      {2147483648.0f, kMaxInt},
      {3e9f, kMaxInt},
      {kInf, kMaxInt},
      {-2147483904.0f, kMinInt},  // the next float below -2^31
      {-3e9f, kMinInt},
      {-kInf, kMinInt},
      {kNaN, 0},
      {-kNaN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in);
    EXPECT_EQ(number_math::round_to_int(c.in), c.out);
  }
}

// Addition, subtraction and multiplication wrap modulo 2^32 instead of overflowing: kMaxInt + 1 is
// kMinInt, 65536 * 65536 = 2^32 wraps to 0, and 46341^2 = 2147488281 wraps to 2147488281 -
// 4294967296 = -2147479015.
TEST(NumberMath, IntegerArithmeticWrapsModuloTwoToThe32) {
  const struct {
    const char* op;
    int32_t a;
    int32_t b;
    int32_t out;
  } cases[] = {
      {"+", kMaxInt, 1, kMinInt}, {"+", kMinInt, kMinInt, 0},  {"+", -5, 3, -2},
      {"-", kMinInt, 1, kMaxInt}, {"-", 0, kMinInt, kMinInt},  {"-", 3, 5, -2},
      {"*", 65536, 65536, 0},     {"*", kMinInt, -1, kMinInt}, {"*", 46341, 46341, -2147479015},
      {"*", -7, 6, -42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.op << " " << c.b);
    const std::string op = c.op;
    // Any op other than "+" or "-" goes to multiply.
    const int32_t out = op == "+"   ? number_math::wrapping_add(c.a, c.b)
                        : op == "-" ? number_math::wrapping_subtract(c.a, c.b)
                                    : number_math::wrapping_multiply(c.a, c.b);
    EXPECT_EQ(out, c.out);
  }
}

// -kMinInt does not fit in 32 bits, so its absolute value wraps back to kMinInt, while kMinInt + 1
// gives kMaxInt.
TEST(NumberMath, IntAbsWrapsAtTheSmallestInt) {
  const struct {
    int32_t in;
    int32_t out;
  } cases[] = {{kMinInt, kMinInt}, {kMinInt + 1, kMaxInt}, {-1, 1}, {0, 0}, {kMaxInt, kMaxInt}};
  for (const auto& c : cases) EXPECT_EQ(number_math::wrapping_abs(c.in), c.out) << c.in;
}

// Reads the list directly, so callers assert has_value first.
std::vector<int32_t> range_items(const Result<GenericList>& range) {
  return range->as_int_list()->to_vec();
}

// Both ends are included, so min == max gives one item, and spans touching either int limit stop
// there without overflowing.
TEST(NumberMath, IntRangeHoldsBothEnds) {
  const struct {
    int32_t min;
    int32_t max;
    std::vector<int32_t> items;
  } cases[] = {
      {3, 3, {3}},
      {-2, 1, {-2, -1, 0, 1}},
      {2147483646, kMaxInt, {2147483646, kMaxInt}},
      {kMinInt, kMinInt + 1, {kMinInt, kMinInt + 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    const Result<GenericList> range = number_math::int_range(c.min, c.max);
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_EQ(range_items(range), c.items);
  }
}

TEST(NumberMath, IntRangeOfManyItemsIsInOrder) {
  // Longer than one storage block of the persistent list, so its tree is walked too.
  const Result<GenericList> range = number_math::int_range(-1000, 1000);
  ASSERT_TRUE(range.has_value());
  const std::vector<int32_t> items = range_items(range);
  // 1000 - (-1000) + 1 = 2001 items, each one more than the item before.
  ASSERT_EQ(items.size(), 2001u);
  for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], -1000 + int32_t(i));
}

// Reversed bounds fail first. Otherwise the count max - min + 1 is computed wide enough to hold
// 4294967296 and must not exceed 16777216, so 0..16777216, with 16777217 items, fails by one.
TEST(NumberMath, IntRangeRefusesReversedAndOverlongSpans) {
  const struct {
    int32_t min;
    int32_t max;
    std::string message;
  } cases[] = {
      {1, 0, "User input error: min must be less than or equal to max"},
      {kMaxInt, kMinInt, "User input error: min must be less than or equal to max"},
      {kMinInt, kMaxInt,
       "User input error: range of 4294967296 items is longer than the limit of 16777216"},
      {0, 16777216,
       "User input error: range of 16777217 items is longer than the limit of 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    const Result<GenericList> range = number_math::int_range(c.min, c.max);
    ASSERT_FALSE(range.has_value());
    EXPECT_TRUE(range.error().is<errors::UserInputError>());
    EXPECT_EQ(range.error().message(), c.message);
  }
}

}  // namespace
}  // namespace zanbrel
