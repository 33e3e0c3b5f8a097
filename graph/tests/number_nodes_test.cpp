// Float and Int nodes executed as graphs: operand order, IEEE special values, the C library's
// powf, sinf and cosf, wrapping, saturation, ranges, and the errors their runs report.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/tests/float_bits.hpp"
#include "graph/tests/invalid_input_check.hpp"
#include "graph/tests/node_values.hpp"
#include "graph/tests/run_counter.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using test::kInf;
using test::kIntMax;
using test::kIntMin;
using test::kNaN;
using test::same_float;

using Binary = Graph (*)(const Graph&, const Graph&);
using Unary = Graph (*)(const Graph&);

// Fixture whose helpers run a graph through the inherited execute and pull one payload out of the
// result, so each table row can be checked in one expression.
class NumberNodes : public test::NodeRunTest {
 protected:
  // The payload of variant K that executing the graph gives; `fallback` with a test failure
  // when it fails or gives another variant.
  template <TypeKind K>
  static PayloadOf<K> value_of(const Graph& graph, PayloadOf<K> fallback) {
    // A failed execution is reported with its message through the non-fatal ADD_FAILURE, and the
    // fallback is returned so the loop goes on with the remaining rows.
    const Result<Type> value = execute(graph);
    if (!value) {
      ADD_FAILURE() << value.error().message();
      return fallback;
    }
    // get_if gives null when the result holds another variant, such as an Int where a Float was
    // asked for; the EXPECT_NE flags that and the fallback is returned.
    const PayloadOf<K>* payload = value->get_if<K>();
    EXPECT_NE(payload, nullptr);
    return payload ? *payload : fallback;
  }
  // NaN and -12345 are only returned after a failure has already been recorded.
  static float float_of(const Graph& graph) { return value_of<TypeKind::Float>(graph, kNaN); }
  static int32_t int_of(const Graph& graph) { return value_of<TypeKind::Int>(graph, -12345); }
};

// Short builders for constant leaves, used as operands throughout the tables.
Graph f(float v) { return Graph::float_constant(v); }
Graph i(int32_t v) { return Graph::int_constant(v); }

// Each row builds kind(constant a, constant b), so a sits in slot zero; the subtract, divide and
// pow rows change when swapped (5 - 3 against 3 - 5, 2^10 against 10^2), which pins the operand
// order.
TEST_F(NumberNodes, BinaryFloatKindsTakeSlotZeroAsTheLeftOperand) {
  // Rows cover IEEE results: inf + -inf and 0 * inf give NaN, the largest finite float doubled
  // overflows to infinity, and dividing by an infinity gives a zero with the dividend's sign. The
  // pow rows follow powf: a negative base with a non-integer exponent is NaN, zero to the power -1
  // is an infinity with the zero's sign, and pow(NaN, 0) and pow(1, NaN) are 1. For min and max a
  // NaN operand yields the other operand, and when the operands compare equal, as 0 and -0 do, the
  // second is returned.
  const struct {
    const char* kind;
    Binary build;
    float a;
    float b;
    float expected;
  } cases[] = {
      {"add", &Graph::float_add, 1.5f, 2.0f, 3.5f},
      {"add", &Graph::float_add, -0.0f, -0.0f, -0.0f},
      {"add", &Graph::float_add, kInf, -kInf, kNaN},
      {"add", &Graph::float_add, 3.4028235e38f, 3.4028235e38f, kInf},
      {"subtract", &Graph::float_subtract, 5.0f, 3.0f, 2.0f},
      {"subtract", &Graph::float_subtract, 0.0f, 0.0f, 0.0f},
      {"multiply", &Graph::float_multiply, -2.0f, 0.0f, -0.0f},
      {"multiply", &Graph::float_multiply, 0.0f, kInf, kNaN},
      {"divide", &Graph::float_divide, 1.0f, 4.0f, 0.25f},
      {"divide", &Graph::float_divide, 1.0f, kNaN, kNaN},
      {"divide", &Graph::float_divide, 1.0f, kInf, 0.0f},
      {"divide", &Graph::float_divide, -1.0f, kInf, -0.0f},
      {"pow", &Graph::float_pow, 2.0f, 10.0f, 1024.0f},
      {"pow", &Graph::float_pow, 10.0f, 2.0f, 100.0f},
      {"pow", &Graph::float_pow, -8.0f, 1.0f / 3.0f, kNaN},
      {"pow", &Graph::float_pow, 0.0f, -1.0f, kInf},
      {"pow", &Graph::float_pow, -0.0f, -1.0f, -kInf},
      {"pow", &Graph::float_pow, kNaN, 0.0f, 1.0f},
      {"pow", &Graph::float_pow, 1.0f, kNaN, 1.0f},
      {"pow", &Graph::float_pow, 2.0f, 0.5f, std::bit_cast<float>(0x3FB504F3u)},
      {"min", &Graph::float_min, 3.0f, 2.0f, 2.0f},
      {"min", &Graph::float_min, kNaN, 2.0f, 2.0f},
      {"min", &Graph::float_min, 2.0f, kNaN, 2.0f},
      {"min", &Graph::float_min, 0.0f, -0.0f, -0.0f},
      {"min", &Graph::float_min, -0.0f, 0.0f, 0.0f},
      {"max", &Graph::float_max, 3.0f, 2.0f, 3.0f},
      {"max", &Graph::float_max, kNaN, 2.0f, 2.0f},
      {"max", &Graph::float_max, kNaN, kNaN, kNaN},
      {"max", &Graph::float_max, 0.0f, -0.0f, -0.0f},
      {"max", &Graph::float_max, -0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE names the row in any failure, since EXPECT_TRUE on same_float has only a bool
    // to print.
    SCOPED_TRACE(::testing::Message() << c.kind << "(" << c.a << ", " << c.b << ")");
    // same_float is used instead of == because several expected values are NaN, which == never
    // matches, or signed zeros, which == treats as equal.
    EXPECT_TRUE(same_float(float_of(c.build(f(c.a), f(c.b))), c.expected));
  }
}

TEST_F(NumberNodes, UnaryFloatKindsKeepSpecialValues) {
  // Signed zeros survive sin and square root, while squaring -0 gives +0 because the product of
  // two negatives is positive. 1e20 squared is 1e40, beyond the float range, so it becomes
  // infinity. sin of infinity gives NaN, a NaN input gives NaN, and a square root input below -0
  // gives NaN.
  const struct {
    const char* kind;
    Unary build;
    float in;
    float expected;
  } cases[] = {
      {"sin", &Graph::float_sin, 0.0f, 0.0f},
      {"sin", &Graph::float_sin, -0.0f, -0.0f},
      {"sin", &Graph::float_sin, 1.0f, std::bit_cast<float>(0x3F576AA4u)},
      // pi rounded to single precision is not pi: its sine is not zero.
      {"sin", &Graph::float_sin, std::bit_cast<float>(0x40490FDBu),
       std::bit_cast<float>(0xB3BBBD2Eu)},
      {"sin", &Graph::float_sin, 1e10f, std::bit_cast<float>(0xBEF99A64u)},
      {"sin", &Graph::float_sin, kInf, kNaN},
      {"cos", &Graph::float_cos, 0.0f, 1.0f},
      {"cos", &Graph::float_cos, 1.0f, std::bit_cast<float>(0x3F0A5140u)},
      {"cos", &Graph::float_cos, kNaN, kNaN},
      {"square root", &Graph::float_square_root, 2.0f, std::bit_cast<float>(0x3FB504F3u)},
      {"square root", &Graph::float_square_root, -1.0f, kNaN},
      {"square root", &Graph::float_square_root, -0.0f, -0.0f},
      {"square root", &Graph::float_square_root, kInf, kInf},
      {"squared", &Graph::float_squared, -3.0f, 9.0f},
      {"squared", &Graph::float_squared, 1e20f, kInf},
      {"squared", &Graph::float_squared, -0.0f, 0.0f},
      {"abs", &Graph::abs, -0.0f, 0.0f},
      {"abs", &Graph::abs, -kInf, kInf},
      {"abs", &Graph::abs, -2.5f, 2.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << "(" << c.in << ")");
    // The 2.0 square root row expects the same bits as the pow(2, 0.5) row of the binary table.
    EXPECT_TRUE(same_float(float_of(c.build(f(c.in))), c.expected));
  }
}

// Rows show that lerp extrapolates: x = 2 from 2 to 4 gives 2 + 2 * (4 - 2) = 6, and x = -1 gives
// 0.
TEST_F(NumberNodes, LerpWeighsItsEndsByX) {
  // At x = 1 the infinite `from` is not dropped: it still enters the arithmetic, and the result is
  // NaN rather than 4. Equal ends at x = 0.1 still go through the weighting, and the expected
  // value is given as exact bits, so the rounding is checked as well.
  const struct {
    float x;
    float from;
    float to;
    float expected;
  } cases[] = {
      {0.5f, 2.0f, 4.0f, 3.0f},
      {2.0f, 2.0f, 4.0f, 6.0f},
      {-1.0f, 2.0f, 4.0f, 0.0f},
      {1.0f, kInf, 4.0f, kNaN},
      {0.1f, 3.0f, 3.0f, std::bit_cast<float>(0x403FFFFFu)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x=" << c.x << " from " << c.from << " to " << c.to);
    EXPECT_TRUE(same_float(float_of(Graph::float_lerp(f(c.x), f(c.from), f(c.to))), c.expected));
  }
}

// A float holds 24 significant bits, so above 16777216 (2^24) only even integers are
// representable. 16777217 lies halfway between 16777216 and 16777218 and ties to 16777216, whose
// significand is even; 16777219 lies halfway between 16777218 and 16777220 and goes to 16777220.
// kIntMax, 2^31 - 1, rounds up to 2^31, and kIntMin is exact.
TEST_F(NumberNodes, IntToFloatRoundsToNearestEven) {
  const struct {
    int32_t in;
    float expected;
  } cases[] = {{16777216, 16777216.0f},  {16777217, 16777216.0f},   {16777219, 16777220.0f},
               {kIntMax, 2147483648.0f}, {kIntMin, -2147483648.0f}, {-7, -7.0f}};
  for (const auto& c : cases) {
    EXPECT_TRUE(same_float(float_of(Graph::int_to_float(i(c.in))), c.expected)) << c.in;
  }
}

// Add, subtract and multiply wrap modulo 2^32: kIntMax + 1 is kIntMin, kIntMin - 1 is kIntMax,
// 65536 * 65536 = 2^32 wraps to 0, and kIntMin * -1 stays kIntMin. Under an unsigned comparison
// the kIntMin/kIntMax rows for min and max would come out reversed.
TEST_F(NumberNodes, IntKindsWrapAndCompareSigned) {
  const struct {
    const char* kind;
    Binary build;
    int32_t a;
    int32_t b;
    int32_t expected;
  } cases[] = {
      {"add", &Graph::int_add, kIntMax, 1, kIntMin},
      {"add", &Graph::int_add, -5, 3, -2},
      {"subtract", &Graph::int_subtract, kIntMin, 1, kIntMax},
      {"subtract", &Graph::int_subtract, 3, 5, -2},
      {"multiply", &Graph::int_multiply, 65536, 65536, 0},
      {"multiply", &Graph::int_multiply, kIntMin, -1, kIntMin},
      {"multiply", &Graph::int_multiply, -7, 6, -42},
      {"min", &Graph::int_min, 3, -4, -4},
      {"min", &Graph::int_min, kIntMin, kIntMax, kIntMin},
      {"max", &Graph::int_max, 3, -4, 3},
      {"max", &Graph::int_max, kIntMin, kIntMax, kIntMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(int_of(c.build(i(c.a), i(c.b))), c.expected)
        << c.kind << "(" << c.a << ", " << c.b << ")";
  }
}

// kIntMin has no positive counterpart in 32 bits, so its absolute value stays kIntMin. Halves
// round away from zero (2.5 to 3, -2.5 to -3), -0.4 rounds to 0, and 2147483520, the largest float
// below 2^31, converts exactly. 2^31 and +infinity clamp to kIntMax, -3e9 clamps to kIntMin, and
// NaN gives 0.
TEST_F(NumberNodes, IntAbsAndRoundToIntSaturate) {
  const struct {
    const char* label;
    Graph graph;
    int32_t expected;
  } cases[] = {
      {"abs min", Graph::int_abs(i(kIntMin)), kIntMin},
      {"abs -9", Graph::int_abs(i(-9)), 9},
      {"round 2.5", Graph::float_round_to_int(f(2.5f)), 3},
      {"round -2.5", Graph::float_round_to_int(f(-2.5f)), -3},
      {"round -0.4", Graph::float_round_to_int(f(-0.4f)), 0},
      {"round 2147483520.0", Graph::float_round_to_int(f(2147483520.0f)), 2147483520},
      {"round 2147483648.0", Graph::float_round_to_int(f(2147483648.0f)), kIntMax},
      {"round +infinity", Graph::float_round_to_int(f(kInf)), kIntMax},
      {"round -3e9", Graph::float_round_to_int(f(-3e9f)), kIntMin},
      {"round NaN", Graph::float_round_to_int(f(kNaN)), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(int_of(c.graph), c.expected) << c.label;
}

// Both ends are included, and min == max gives one item. The row ending at kIntMax checks that the
// listing stops there with two items.
TEST_F(NumberNodes, IntRangeListsFromMinToMax) {
  const struct {
    int32_t min;
    int32_t max;
    std::vector<int32_t> items;
  } cases[] = {{3, 3, {3}}, {-2, 1, {-2, -1, 0, 1}}, {2147483646, kIntMax, {2147483646, kIntMax}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
    const Result<Type> range = execute(Graph::int_range(i(c.min), i(c.max)));
    // On failure ASSERT_TRUE leaves the whole test, so the later rows are not run.
    ASSERT_TRUE(range.has_value()) << range.error().message();
    EXPECT_EQ(range->kind(), TypeKind::IntList);
    EXPECT_EQ(test::ints_of(*range), c.items);
  }
}

// Any zero divisor fails, whatever its sign and even when the dividend is 0 or NaN, so the zero
// check comes before the IEEE rules that would give an infinity or NaN. Reversed range bounds fail
// with a user input error.
TEST_F(NumberNodes, FailuresCarryTheirTexts) {
  const struct {
    const char* label;
    Graph graph;
    std::string message;
  } cases[] = {
      {"1 / 0", Graph::float_divide(f(1.0f), f(0.0f)), "Divide by zero"},
      {"1 / -0", Graph::float_divide(f(1.0f), f(-0.0f)), "Divide by zero"},
      {"0 / 0", Graph::float_divide(f(0.0f), f(0.0f)), "Divide by zero"},
      {"NaN / 0", Graph::float_divide(f(kNaN), f(0.0f)), "Divide by zero"},
      {"range 1..0", Graph::int_range(i(1), i(0)),
       "User input error: min must be less than or equal to max"},
      // A failure below a node ends the execution with that failure, unchanged.
      {"divide inside add", Graph::float_add(f(1.0f), Graph::float_divide(f(1.0f), f(0.0f))),
       "Divide by zero"},
  };
  for (const auto& c : cases) {
    // Compares the failure's message with the row's text, so each row must fail rather than give a
    // value.
    EXPECT_EQ(test::error_text(execute(c.graph)), c.message) << c.label;
  }
}

// Each row runs the graph with the listed values in its slots, in slot order, and expects the
// message naming the type that the first wrong slot should hold.
TEST_F(NumberNodes, WrongInputVariantsFailAtTheFirstSuchSlot) {
  // One value of each variant to fill slots with; text is a String, so it is wrong for both Float
  // and Int slots.
  const Type one_f = test::float_value(1.0f);
  const Type zero_f = test::float_value(0.0f);
  const Type one_i = test::int_value(1);
  const Type text = test::string_value("1");
  const std::string want_float = "Invalid input: expected type Float";
  const std::string want_int = "Invalid input: expected type Int";
  const struct {
    const char* label;
    Graph graph;
    std::vector<Type> inputs;
    std::string message;
  } cases[] = {
      // The divisor is zero, but the dividend is read and refused first.
      {"divide, Int dividend", Graph::float_divide(f(1), f(0)), {one_i, zero_f}, want_float},
      {"add, Int second", Graph::float_add(f(1), f(1)), {one_f, one_i}, want_float},
      {"lerp, String last", Graph::float_lerp(f(1), f(1), f(1)), {one_f, one_f, text}, want_float},
      {"sin, Int", Graph::float_sin(f(1)), {one_i}, want_float},
      {"round, Int", Graph::float_round_to_int(f(1)), {one_i}, want_float},
      {"int add, Float first", Graph::int_add(i(1), i(1)), {one_f, one_i}, want_int},
      {"int abs, Float", Graph::int_abs(i(1)), {one_f}, want_int},
      {"int to float, Float", Graph::int_to_float(i(1)), {one_f}, want_int},
      {"range, Float min", Graph::int_range(i(1), i(0)), {one_f, one_i}, want_int},
      // The first slot decides: min > max is never looked at when max is not an Int.
      {"range, Float max", Graph::int_range(i(1), i(0)), {test::int_value(5), one_f}, want_int},
      {"max, both wrong", Graph::int_max(i(1), i(1)), {text, one_f}, want_int},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Checks that the run on these inputs fails with the row's message.
    test::expect_invalid_input(run_on(c.graph, c.inputs), c.message);
  }
}

// Each row rebuilds the same graph for a second execution. A count of 2 means the root's run was
// called both times, so an equal graph does not reuse an earlier result. The rows cover operators,
// a comparison, constants and an empty list.
TEST_F(NumberNodes, NoResultIsTakenFromTheCacheOnASecondExecution) {
  const struct {
    const char* label;
    std::function<Graph()> make;
  } cases[] = {
      {"float add", [] { return Graph::float_add(f(0.125f), f(9)); }},
      {"int range", [] { return Graph::int_range(i(7), i(9)); }},
      {"float lerp", [] { return Graph::float_lerp(f(0.125f), f(1), f(9)); }},
      {"float equals", [] { return Graph::float_equals(f(0.125f), f(9)); }},
      {"not", [] { return Graph::not_(Graph::bool_constant(true)); }},
      {"float constant", [] { return f(0.125f); }},
      {"pi", [] { return Graph::pi(); }},
      {"int list empty", [] { return Graph::int_list_empty(); }},
  };
  for (const auto& c : cases) {
    // root_runs_in_two_executions gives -1 when an execution fails or the root kind has no
    // synchronous run, so those cases also fail this check.
    EXPECT_EQ(test::root_runs_in_two_executions(c.make, &execute), 2) << c.label;
  }
}

}  // namespace
}  // namespace zanbrel
