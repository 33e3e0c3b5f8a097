// Boolean connectives and comparisons executed as graphs: operand order, NaN, signed zeros and
// infinities, signed Int extremes, no short circuit, and the expected-type failures.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/tests/float_bits.hpp"
#include "graph/tests/invalid_input_check.hpp"
#include "graph/tests/node_values.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using test::kInf;
using test::kIntMax;
using test::kIntMin;
using test::kNaN;

using Binary = Graph (*)(const Graph&, const Graph&);

// Runs graphs through the NodeRunTest fixture and reduces each outcome to a single string, so
// truth values and error messages compare in one EXPECT_EQ.
class LogicNodes : public test::NodeRunTest {
 protected:
  // The Bool a graph gives, or the failure's text.
  static std::string outcome(const Graph& graph) {
    const Result<Type> value = execute(graph);
    // A failed run yields its error message, so a case can expect "Divide by zero" where it would
    // otherwise expect true or false.
    if (!value) return value.error().message();
    const Result<bool> flag = value->as_bool();
    // A success whose value is not a Bool maps to "not a Bool". No case expects that text, so such
    // a result always shows up as a mismatch.
    return flag ? (*flag ? "true" : "false") : "not a Bool";
  }
};

Graph b(bool v) { return Graph::bool_constant(v); }

TEST_F(LogicNodes, ConnectivesFollowTheirTruthTables) {
  // Results for the inputs (false, false), (false, true), (true, false), (true, true).
  const struct {
    const char* kind;
    Binary build;
    std::array<const char*, 4> results;
  } cases[] = {
      {"and", &Graph::and_, {"false", "false", "false", "true"}},
      {"or", &Graph::or_, {"false", "true", "true", "true"}},
      {"xor", &Graph::xor_, {"false", "true", "true", "false"}},
  };
  for (const auto& c : cases) {
    for (int row = 0; row < 4; ++row) {
      // The row encodes both inputs: left is true for rows 2 and 3, and right for rows 1 and 3. So
      // row 2 is (true, false), matching the order in the results arrays.
      const bool left = row >= 2;
      const bool right = row % 2 == 1;
      EXPECT_EQ(outcome(c.build(b(left), b(right))), c.results[row])
          << c.kind << "(" << left << ", " << right << ")";
    }
  }
  EXPECT_EQ(outcome(Graph::not_(b(false))), "true");
  EXPECT_EQ(outcome(Graph::not_(b(true))), "false");
}

// Neither connective short-circuits. The failing operand is evaluated even when the other side
// already decides the result, on either side, and its error becomes the connective's result.
TEST_F(LogicNodes, BothInputsAreEvaluatedBeforeAConnectiveDecides) {
  // false alone decides And, true alone decides Or; the failing other side still fails them.
  const Graph failing =
      Graph::float_equals(Graph::float_divide(Graph::float_constant(1), Graph::float_constant(0)),
                          Graph::float_constant(1));
  // 1 divided by 0 fails inside FloatEquals, so this error can only come from evaluating the right
  // operand.
  EXPECT_EQ(outcome(Graph::and_(b(false), failing)), "Divide by zero");
  EXPECT_EQ(outcome(Graph::or_(b(true), failing)), "Divide by zero");
  EXPECT_EQ(outcome(Graph::and_(failing, b(false))), "Divide by zero");
}

// One comparison's results for the five kinds: equals, >, >=, <, <=.
struct Expected {
  // The field order matches the kinds arrays in both comparison tests: equals, greater,
  // greater-or-equal, less, less-or-equal.
  bool eq, gt, ge, lt, le;
};

// Gives the five strings that outcome would produce, in kinds order, so a whole row compares in
// one EXPECT_EQ.
std::vector<std::string> results(const Expected& e) {
  auto text = [](bool v) { return std::string(v ? "true" : "false"); };
  return {text(e.eq), text(e.gt), text(e.ge), text(e.lt), text(e.le)};
}

// The (-1, 0) row and the kIntMin/kIntMax rows expect signed order, with the negative operand
// below the positive one.
TEST_F(LogicNodes, IntComparisonsAreSignedAndTakeSlotZeroOnTheLeft) {
  const Binary kinds[] = {&Graph::int_equals, &Graph::int_greater_than,
                          &Graph::int_greater_than_or_equal, &Graph::int_less_than,
                          &Graph::int_less_than_or_equal};
  const struct {
    int32_t a;
    int32_t b;
    Expected expected;
  } cases[] = {
      {2, 3, {false, false, false, true, true}},
      {3, 2, {false, true, true, false, false}},
      {3, 3, {true, false, true, false, true}},
      {-1, 0, {false, false, false, true, true}},
      {kIntMin, kIntMax, {false, false, false, true, true}},
      {kIntMax, kIntMin, {false, true, true, false, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (Binary kind : kinds)
      got.push_back(outcome(kind(Graph::int_constant(c.a), Graph::int_constant(c.b))));
    EXPECT_EQ(got, results(c.expected)) << "(" << c.a << ", " << c.b << ")";
  }
}

// Every comparison involving NaN is false, equals included. 0 and -0 compare equal in both orders,
// and infinity equals itself.
TEST_F(LogicNodes, FloatComparisonsAreOrderedIeeePredicates) {
  const Binary kinds[] = {&Graph::float_equals, &Graph::float_greater_than,
                          &Graph::float_greater_than_or_equal, &Graph::float_less_than,
                          &Graph::float_less_than_or_equal};
  // kMaxFloat is the largest finite float; the rows using it show that infinity lies strictly
  // beyond every finite value in both directions.
  const float kMaxFloat = std::numeric_limits<float>::max();
  const struct {
    float a;
    float b;
    Expected expected;
  } cases[] = {
      {1.0f, 2.0f, {false, false, false, true, true}},
      {2.0f, 1.0f, {false, true, true, false, false}},
      {kNaN, kNaN, {false, false, false, false, false}},
      {kNaN, 1.0f, {false, false, false, false, false}},
      {1.0f, kNaN, {false, false, false, false, false}},
      {0.0f, -0.0f, {true, false, true, false, true}},
      {-0.0f, 0.0f, {true, false, true, false, true}},
      {kInf, kMaxFloat, {false, true, true, false, false}},
      {kInf, kInf, {true, false, true, false, true}},
      {-kInf, -kMaxFloat, {false, false, false, true, true}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (Binary kind : kinds) {
      got.push_back(outcome(kind(Graph::float_constant(c.a), Graph::float_constant(c.b))));
    }
    EXPECT_EQ(got, results(c.expected)) << "(" << c.a << ", " << c.b << ")";
  }
}

// run_on takes one value per input slot; each case puts a wrong variant in one or both slots. The
// message names the type the slot expected, not the type received, so "xor, both wrong" still
// reads "expected type Bool".
TEST_F(LogicNodes, WrongInputVariantsFailWithTheSlotTypesName) {
  const Graph zero_i = Graph::int_constant(0);
  const Graph zero_f = Graph::float_constant(0);
  const Type one_f = test::float_value(1.0f);
  const Type one_i = test::int_value(1);
  const Type yes = Type::make<TypeKind::Bool>(true);
  const Type text = test::string_value("true");
  const struct {
    const char* label;
    Graph graph;
    std::vector<Type> inputs;
    std::string message;
  } cases[] = {
      {"int equals, Float second",
       Graph::int_equals(zero_i, zero_i),
       {one_i, one_f},
       "Invalid input: expected type Int"},
      {"float less than, Int first",
       Graph::float_less_than(zero_f, zero_f),
       {one_i, one_f},
       "Invalid input: expected type Float"},
      {"not, String", Graph::not_(b(true)), {text}, "Invalid input: expected type Bool"},
      {"and, Int second",
       Graph::and_(b(true), b(true)),
       {yes, one_i},
       "Invalid input: expected type Bool"},
      {"xor, both wrong",
       Graph::xor_(b(true), b(true)),
       {text, one_f},
       "Invalid input: expected type Bool"},
      {"int greater than, both Float",
       Graph::int_greater_than(zero_i, zero_i),
       {one_f, one_f},
       "Invalid input: expected type Int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Besides the exact text, this checks that the error is the InvalidInput variant.
    test::expect_invalid_input(run_on(c.graph, c.inputs), c.message);
  }
}

}  // namespace
}  // namespace zanbrel
