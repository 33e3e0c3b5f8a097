// Measure nodes: point distances in single precision (with wrapping integer differences) and
// tone-curve values, unclamped, with path segments refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "color/src/oklab_hist.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/nodes/measure_math.hpp"
#include "graph/tests/float_bits.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

using test::kInf;
using test::kIntMax;
using test::kIntMin;
using test::kNaN;
using test::same_float;

// Squares and sums in float with no scaling by the larger component, so 1e20 squared overflows to
// inf and 1e-30 squared underflows to 0 instead of yielding 1e20 and 1e-30. NaN inputs and inf -
// inf both end as NaN.
TEST(MeasureNodes, FloatDistanceIsSinglePrecisionWithoutRescaling) {
  struct Case {
    Point2f lhs, rhs;
    float expected;
  };
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5.0f},       {{-1.5f, 2}, {-1.5f, 2}, 0.0f},
      {{kNaN, 0}, {1, 1}, kNaN},    {{1e20f, 0}, {0, 0}, kInf},  // the square overflows
      {{1e-30f, 0}, {0, 0}, 0.0f},                               // the square underflows
      {{kInf, 0}, {kInf, 0}, kNaN},                              // inf - inf
  };
  for (const Case& c : cases) {
    // NaN never equals itself under ==, so the NaN cases need same_float to accept NaN against
    // NaN; the streamed text repeats the call to show what came out.
    EXPECT_TRUE(same_float(measure::distance(c.lhs, c.rhs), c.expected))
        << c.lhs.x << "," << c.lhs.y << " to " << c.rhs.x << "," << c.rhs.y << " gave "
        << measure::distance(c.lhs, c.rhs);
  }
}

// The int difference is taken modulo 2^32 before the conversion to float. kIntMax - (-1) = 2^31
// wraps to -2^31, whose square root of square is 2^31. kIntMin - 1 wraps to 2^31 - 1, which rounds
// up to 2^31 as a float. 16777217 = 2^24 + 1 rounds to 2^24 before squaring, so the result is
// 16777216.
TEST(MeasureNodes, IntegerDistanceWrapsTheDifferenceThenRoundsIt) {
  struct Case {
    Point2i lhs, rhs;
    float expected;
  };
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5.0f},
      {{kIntMax, 0}, {-1, 0}, 2147483648.0f},  // 2^31 wraps to -2^31
      {{kIntMin, 0}, {1, 0}, 2147483648.0f},   // -2^31 - 1 wraps to 2^31 - 1, rounded up
      {{16777217, 0}, {0, 0}, 16777216.0f},    // rounded to a float before squaring
      {{7, -7}, {7, -7}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_float(measure::distance(c.lhs, c.rhs), c.expected))
        << c.lhs.x << "," << c.lhs.y << " to " << c.rhs.x << "," << c.rhs.y << " gave "
        << measure::distance(c.lhs, c.rhs);
  }
}

// Monotone curves are applied as given, with no clamp to [0, 1]: Gamma(2) maps 3 to 9, identity
// keeps -0.0 and NaN, and a 0.5 power of -4 is NaN, as with powf.
TEST(MeasureNodes, MonotoneCurvesEvaluateUnclamped) {
  struct Case {
    CurveType curve;
    float input;
    float expected;
  };
  const Case cases[] = {
      {CurveType::identity(), 2.5f, 2.5f},   {CurveType::identity(), -0.0f, -0.0f},
      {CurveType::identity(), kNaN, kNaN},   {CurveType(Gamma(2.0f)), 3.0f, 9.0f},
      {CurveType(Gamma(0.5f)), -4.0f, kNaN},  // negative base, non-integer power
  };
  for (const Case& c : cases) {
    auto value = measure::curve_value(c.curve, c.input);
    // Stops before dereferencing an error result and shows its message.
    ASSERT_TRUE(value.has_value()) << value.error().message();
    EXPECT_TRUE(same_float(*value, c.expected)) << c.input << " gave " << *value;
  }
}

// Lines, quadratic Béziers and cardinal splines are all refused with CurveNotMonotonic at any
// input; 0.5 is inside every segment's parameter range.
TEST(MeasureNodes, PathSegmentsAreNotToneCurves) {
  const CurveType segments[] = {CurveType(Line({0, 0}, {1, 1})), CurveType(QuadraticBezier()),
                                CurveType(CardinalCubicSpline())};
  for (const CurveType& curve : segments) {
    auto value = measure::curve_value(curve, 0.5f);
    ASSERT_FALSE(value.has_value());
    EXPECT_TRUE(value.error().is<errors::CurveNotMonotonic>());
    EXPECT_EQ(value.error().message(), "Curve is not monotonic");
  }
}

// Runs of the component and measure kinds, on values given directly or on executed graphs.
class MeasureNodeRuns : public test::NodeRunTest {};

// Short builders for constant graphs, used by the executed-graph cases below.
Graph f(float v) { return Graph::float_constant(v); }
Graph i(int32_t v) { return Graph::int_constant(v); }

// Any graph will do where a run is handed its input values directly.
const Graph& placeholder() {
  // A function-local static, built once on the first call; every case gets a reference to the same
  // object.
  static const Graph graph = Graph::float_constant(0);
  return graph;
}

Type float_value(float v) { return Type::make<TypeKind::Float>(v); }

// The number a getter or measure yielded, as a float (Int results converted exactly).
float number_of(const Type& value) {
  // Float is tried first, then Int; any other kind gives -12345, so a wrong kind also fails the
  // value check.
  if (auto* v = value.get_if<TypeKind::Float>()) return *v;
  if (auto* v = value.get_if<TypeKind::Int>()) return static_cast<float>(*v);
  return -12345.0f;
}

// Each getter returns one stored field with the sign of zero, NaN and infinities kept, and the Int
// getter keeps the Int kind.
TEST_F(MeasureNodeRuns, GettersReturnTheStoredFieldBitForBit) {
  const Graph& p = placeholder();
  const Type v2f = Type::make<TypeKind::Vector2f>(Vector2f{1.5f, -0.0f});
  const Type v3f = Type::make<TypeKind::Vector3f>(Vector3f{kNaN, 2.5f, -kInf});
  const Type v2i = Type::make<TypeKind::Vector2i>(Vector2i{kIntMin, 16777217});
  const Type lab = Type::make<TypeKind::OkLabA>(OkLabA{0.25f, -0.125f, 2.0f, 1.5f});
  const Type xyza = Type::make<TypeKind::XYZA>(XYZA{0.5f, 0.75f, -1.0f, -0.0f});
  const Type lmsa = Type::make<TypeKind::LMSA>(LMSA{3.0f, 4.0f, 5.0f, 0.0f});
  struct Case {
    Graph graph;
    // Bound to the locals above, which outlive the cases array.
    const Type& input;
    TypeKind kind;
    float expected;
  };
  const Case cases[] = {
      {Graph::vector2f_x(p), v2f, TypeKind::Float, 1.5f},
      {Graph::vector2f_y(p), v2f, TypeKind::Float, -0.0f},
      {Graph::vector3f_x(p), v3f, TypeKind::Float, kNaN},
      {Graph::vector3f_y(p), v3f, TypeKind::Float, 2.5f},
      {Graph::vector3f_z(p), v3f, TypeKind::Float, -kInf},
      {Graph::vector2i_x(p), v2i, TypeKind::Int, -2147483648.0f},
      {Graph::ok_lab_a_l(p), lab, TypeKind::Float, 0.25f},
      {Graph::ok_lab_a_a(p), lab, TypeKind::Float, -0.125f},
      {Graph::ok_lab_a_b(p), lab, TypeKind::Float, 2.0f},
      {Graph::ok_lab_a_alpha(p), lab, TypeKind::Float, 1.5f},
      {Graph::x_y_z_a_x(p), xyza, TypeKind::Float, 0.5f},
      {Graph::x_y_z_a_y(p), xyza, TypeKind::Float, 0.75f},
      {Graph::x_y_z_a_z(p), xyza, TypeKind::Float, -1.0f},
      {Graph::x_y_z_a_alpha(p), xyza, TypeKind::Float, -0.0f},
      {Graph::l_m_s_a_l(p), lmsa, TypeKind::Float, 3.0f},
      {Graph::l_m_s_a_m(p), lmsa, TypeKind::Float, 4.0f},
      {Graph::l_m_s_a_s(p), lmsa, TypeKind::Float, 5.0f},
      {Graph::l_m_s_a_alpha(p), lmsa, TypeKind::Float, 0.0f},
  };
  for (const Case& c : cases) {
    Result<Type> value = run_on(c.graph, {c.input});
    ASSERT_TRUE(value) << error_text(value);
    EXPECT_EQ(value->kind(), c.kind);
    // The kind is printed as a number so a failure names the getter that failed.
    EXPECT_TRUE(same_float(number_of(*value), c.expected)) << static_cast<int>(c.graph.kind());
  }
  // 16777217 has no float; the Int getter hands it over unchanged.
  Result<Type> y = run_on(Graph::vector2i_y(p), {v2i});
  ASSERT_TRUE(y);
  EXPECT_EQ(y->as_int().value(), 16777217);
}

// Width and height are max minus min of the stored corners with no swap. Reversed bounds give
// negative sizes (2 - 7 = -5, 1 - 3 = -2), inf - (-inf) is inf, and inf - inf or any NaN field
// gives NaN.
TEST_F(MeasureNodeRuns, BoundsGettersSubtractStoredCornersWithoutReordering) {
  struct Case {
    Bounds2f bounds;
    float min_x, min_y, width, height;
  };
  const Case cases[] = {
      {{{2, 3}, {7, 10}}, 2, 3, 5, 7},
      {{{7, 3}, {2, 1}}, 7, 3, -5, -2},
      {{{-kInf, 0}, {kInf, kInf}}, -kInf, 0, kInf, kInf},
      {{{kInf, kNaN}, {kInf, 1}}, kInf, kNaN, kNaN, kNaN},
  };
  const Graph& p = placeholder();
  for (const Case& c : cases) {
    const Type input = Type::make<TypeKind::Bounds2f>(c.bounds);
    // Four getters per bounds value; each one runs separately on the same input.
    const std::pair<Graph, float> getters[] = {{Graph::bounds2f_min_x(p), c.min_x},
                                               {Graph::bounds2f_min_y(p), c.min_y},
                                               {Graph::bounds2f_width(p), c.width},
                                               {Graph::bounds2f_height(p), c.height}};
    for (const auto& [graph, expected] : getters) {
      Result<Type> value = run_on(graph, {input});
      ASSERT_TRUE(value) << error_text(value);
      EXPECT_TRUE(same_float(value->as_float().value(), expected))
          << c.bounds.min.x << " " << c.bounds.max.x << " kind " << static_cast<int>(graph.kind());
    }
  }
}

// A wrong variant fails with InvalidInput whose message names only the expected type, never the
// one given. Either input of a two-input kind is checked: a good first input followed by a bad
// second one still fails.
TEST_F(MeasureNodeRuns, WrongVariantsNameOnlyTheExpectedType) {
  const Graph& p = placeholder();
  const Type v2f = Type::make<TypeKind::Vector2f>(Vector2f{1, 2});
  const Type v2i = Type::make<TypeKind::Vector2i>(Vector2i{1, 2});
  const Type p2f = Type::make<TypeKind::Point2f>(Point2f{1, 2});
  const Type lab = Type::make<TypeKind::OkLabA>(OkLabA{});
  const Type text = Type::make<TypeKind::String>("x");
  const Type line = Type::make<TypeKind::Curve>(CurveType(Line({0, 0}, {1, 1})));
  struct Case {
    Graph graph;
    std::vector<Type> inputs;
    const char* expected;
  };
  const Case cases[] = {
      {Graph::vector2f_x(p), {v2i}, "Invalid input: expected type Vector2f"},
      {Graph::vector2i_y(p), {v2f}, "Invalid input: expected type Vector2i"},
      {Graph::vector3f_z(p), {v2f}, "Invalid input: expected type Vector3f"},
      {Graph::bounds2f_width(p), {v2f}, "Invalid input: expected type Bounds2f"},
      {Graph::x_y_z_a_x(p), {lab}, "Invalid input: expected type XYZA"},
      {Graph::ok_lab_a_l(p), {text}, "Invalid input: expected type OkLabA"},
      {Graph::l_m_s_a_s(p), {lab}, "Invalid input: expected type LMSA"},
      {Graph::point2f_distance(p, p), {v2f, p2f}, "Invalid input: expected type Point2f"},
      {Graph::point2f_distance(p, p), {p2f, text}, "Invalid input: expected type Point2f"},
      {Graph::point2i_distance(p, p), {p2f, text}, "Invalid input: expected type Point2i"},
      {Graph::curve_evaluate(p, p),
       {float_value(1), float_value(1)},
       "Invalid input: expected type Curve"},
      // The type of `input` is checked before the curve's kind.
      {Graph::curve_evaluate(p, p), {line, text}, "Invalid input: expected type Float"},
      {Graph::ok_lab_hist_lightness_quantile(p, p),
       {float_value(1), text},
       "Invalid input: expected type OkLabHist"},
  };
  for (const Case& c : cases) {
    Result<Type> value = run_on(c.graph, c.inputs);
    // ASSERT, because error() is read next; the expected text labels the failing case.
    ASSERT_FALSE(value) << c.expected;
    EXPECT_TRUE(value.error().is<errors::InvalidInput>()) << c.expected;
    EXPECT_EQ(value.error().message(), c.expected);
  }
}

// A Line passes both type checks and is then refused as not monotonic; a Gamma curve on the same
// graph still evaluates, and -3 gives 9 because nothing clamps the input.
TEST_F(MeasureNodeRuns, CurveEvaluateRefusesPathSegmentsAfterTheTypeChecks) {
  const Graph graph = Graph::curve_evaluate(placeholder(), placeholder());
  Result<Type> value = run_on(
      graph, {Type::make<TypeKind::Curve>(CurveType(Line({0, 0}, {1, 1}))), float_value(0.5f)});
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().message(), "Curve is not monotonic");

  Result<Type> gamma =
      run_on(graph, {Type::make<TypeKind::Curve>(CurveType(Gamma(2.0f))), float_value(-3.0f)});
  ASSERT_TRUE(gamma) << error_text(gamma);
  EXPECT_TRUE(same_float(gamma->as_float().value(), 9.0f));
}

// A histogram whose lightness bins hold `weights` (one sample in the middle of each bin).
OkLabHist lightness_histogram(const std::vector<float>& weights) {
  // Each sample sits at lightness (k + 0.5) / n, the middle of bin k: four weights put samples at
  // 0.125, 0.375, 0.625 and 0.875, with a and b at 0.
  OkLabHist hist(weights.size(), 1, 1, 1, 1, 1);
  const float n = static_cast<float>(weights.size());
  for (size_t k = 0; k < weights.size(); ++k) {
    hist.add_sample({(static_cast<float>(k) + 0.5f) / n, 0, 0}, weights[k]);
  }
  return hist;
}

// With no bins, or no weight, the quantile comes back unchanged, NaN included. Otherwise the
// result moves linearly through the bins by cumulative weight, so four equal bins map 0.6 to 0.6.
// A quantile above 1, or NaN, ends at lightness 1.0. With weights 2, 0, 0, 2 half the total is
// used up by the end of bin 0, so 0.5 gives that bin's upper edge, 0.25.
TEST_F(MeasureNodeRuns, LightnessQuantileWalksTheBinsAndInterpolates) {
  struct Case {
    std::vector<float> weights;
    float quantile;
    float expected;
  };
  const Case cases[] = {
      {{}, 0.3f, 0.3f},
      {{}, kNaN, kNaN},
      {{0, 0, 0}, -2.0f, -2.0f},
      {{0, 0, 0}, kNaN, kNaN},
      {{1, 1, 1, 1}, 0.5f, 0.5f},
      {{1, 1, 1, 1}, 0.6f, 0.6f},
      {{1, 1, 1, 1}, 1.5f, 1.0f},
      {{1, 1, 1, 1}, kNaN, 1.0f},
      {{1, 1, 1, 1}, 0.0f, 0.0f},
      {{0, 1, 1, 1}, 0.0f, 0.125f},  // an empty first bin answers with its middle
      {{0, 1, 1, 1}, -1.0f, 0.125f},
      {{1, 1, 1, 1}, -1.0f, -1.0f},  // the first bin's interpolation carried below zero
      {{2, 0, 0, 2}, 0.5f, 0.25f},
  };
  const Graph graph = Graph::ok_lab_hist_lightness_quantile(placeholder(), placeholder());
  for (const Case& c : cases) {
    Result<Type> value = run_on(
        graph,
        {Type::make<TypeKind::OkLabHist>(lightness_histogram(c.weights)), float_value(c.quantile)});
    ASSERT_TRUE(value) << error_text(value);
    EXPECT_TRUE(same_float(value->as_float().value(), c.expected))
        << c.weights.size() << " bins, quantile " << c.quantile;
  }
}

// The same distances as the direct tests, now on points built by executed component nodes, so the
// wrap also holds end to end.
TEST_F(MeasureNodeRuns, DistancesOfExecutedPoints) {
  struct Case {
    Graph graph;
    float expected;
  };
  const Case cases[] = {
      {Graph::point2f_distance(Graph::point2f_from_components(f(0), f(0)),
                               Graph::point2f_from_components(f(3), f(4))),
       5.0f},
      {Graph::point2i_distance(Graph::point2i_from_components(i(kIntMax), i(0)),
                               Graph::point2i_from_components(i(-1), i(0))),
       2147483648.0f},
  };
  for (const Case& c : cases) {
    Result<Type> value = execute(c.graph);
    ASSERT_TRUE(value) << error_text(value);
    EXPECT_TRUE(same_float(value->as_float().value(), c.expected));
  }
}

// Counts the runs of the kind under test, then runs it as registered.
std::atomic<int> counted_runs{0};
// The run registered for the kind, saved before ScopedNodeRun installs counting_run so that
// counting_run can forward to it.
SyncNodeRunFn registered_run = nullptr;
// Counts and then forwards unchanged, so values and errors are those of the real run.
Result<Type> counting_run(const GraphNode& node, NodeRun& r) {
  ++counted_runs;
  return registered_run(node, r);
}

// Each graph executes twice. The cached kinds (the four bounds getters and the two character
// conversions) must run once, because the second execution finds the key. The other kinds run on
// both executions. Only nodes of the root's kind are counted, so runs of their input nodes are
// left out.
TEST_F(MeasureNodeRuns, CachedKindsRunOncePerKeyAndOthersEveryTime) {
  // Constants unused elsewhere, so no earlier test has filled the cache for these keys.
  const auto bounds = [] {
    return Graph::bounds2f_from_x_y_width_height(f(101.5f), f(2), f(3), f(4));
  };
  struct Case {
    const char* label;
    std::function<Graph()> make;
    int runs;
  };
  const Case cases[] = {
      {"min x", [&] { return Graph::bounds2f_min_x(bounds()); }, 1},
      {"min y", [&] { return Graph::bounds2f_min_y(bounds()); }, 1},
      {"width", [&] { return Graph::bounds2f_width(bounds()); }, 1},
      {"height", [&] { return Graph::bounds2f_height(bounds()); }, 1},
      {"character", [] { return Graph::string_to_character(Graph::string_constant("\u00e7")); }, 1},
      {"character list",
       [] { return Graph::string_to_character_list(Graph::string_constant("\u00e7a")); }, 1},
      {"vector x",
       [] { return Graph::vector2f_x(Graph::vector2f_from_components(f(101.5f), f(1))); }, 2},
      {"distance",
       [] {
         const Graph p = Graph::point2f_from_components(f(101.5f), f(1));
         return Graph::point2f_distance(p, p);
       },
       2},
      {"bounds from x y width height", bounds, 2},
      {"rotate",
       [] {
         return Graph::transform2_rotate(Graph::build(nodes::Transform2Constant{}), f(101.5f));
       },
       2},
  };
  for (const Case& c : cases) {
    // The kind is read from a throwaway build, before any counting starts.
    const NodeKind kind = c.make().kind();
    // Taken before ScopedNodeRun swaps in counting_run, which forwards to it.
    registered_run = sync_node_run(kind);
    ASSERT_NE(registered_run, nullptr) << c.label;
    ScopedNodeRun counting(kind, &counting_run);
    // Reset after the override is installed, so each case counts from zero.
    counted_runs = 0;
    // Built twice: separate graphs of one shape share their cache keys.
    for (int execution = 0; execution < 2; ++execution) {
      Result<Type> value = execute(c.make());
      ASSERT_TRUE(value) << c.label << ": " << error_text(value);
    }
    EXPECT_EQ(counted_runs.load(), c.runs) << c.label;
  }
}

}  // namespace
}  // namespace zanbrel
