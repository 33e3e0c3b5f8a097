// Geometry nodes: normalisation, integer-to-float conversion, bounds from an origin and a size,
// and transform composition, with the NaN, infinity, signed-zero and wrapping results they give.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/nodes/geometry_math.hpp"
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

// Prints every component and appends "[-]" when its sign bit is set. This makes -0.0 and negative
// NaNs stand out in failure messages, where the plain number text could look like its positive
// twin.
std::string show(const std::vector<float>& values) {
  std::string out = "(";
  for (float v : values) out += std::to_string(v) + (std::signbit(v) ? "[-] " : " ");
  return out + ")";
}

// Compares two component lists bit for bit through same_float. A failure names the component index
// and prints both whole lists, so one message shows the full vector that went wrong.
void expect_floats(const std::vector<float>& actual, const std::vector<float>& expected,
                   const std::string& label) {
  // A size mismatch stops this helper before any indexing. Because the helper returns void, the
  // fatal assertion only leaves the helper, and the calling test goes on to its next case.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(same_float(actual[i], expected[i]))
        << label << ": component " << i << " is " << show(actual) << ", expected "
        << show(expected);
  }
}

// The expected values follow from dividing each component by sqrt(x*x + y*y) in float, with no
// check for zero. For example, 1e-30 squared is 1e-60, which underflows to 0, so x/0 = inf and 0/0
// = NaN. Also, 1e20 squared overflows to inf, so 1e20/inf = 0.
TEST(GeometryNodes, Normalize2FollowsSinglePrecisionWithoutZeroGuard) {
  struct Case {
    Vector2f in;
    Vector2f out;
  };
  // Further traces: inf/inf is NaN and 1/inf is 0. The input (-0, -2) has length 2, so -0/2 stays
  // -0 and -2/2 is -1. Any NaN input spreads to both outputs through the length.
  const Case cases[] = {
      {{3.0f, 4.0f}, {0.6f, 0.8f}},     {{0.0f, 0.0f}, {kNaN, kNaN}},
      {{1e-30f, 0.0f}, {kInf, kNaN}},   // squared length underflows to zero
      {{1e20f, 0.0f}, {0.0f, 0.0f}},    // squared length overflows to infinity
      {{-1e20f, 0.0f}, {-0.0f, 0.0f}},  // the zero keeps the component's sign
      {{kNaN, 1.0f}, {kNaN, kNaN}},     {{kInf, 1.0f}, {kNaN, 0.0f}},
      {{-0.0f, -2.0f}, {-0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    // The Vector2f overload of normalized. The failure label is the input vector.
    const Vector2f r = geometry::normalized(c.in);
    expect_floats({r.x, r.y}, {c.out.x, c.out.y}, show({c.in.x, c.in.y}));
  }
}

// Same rule in three dimensions. (1,2,2) has length 3. For (0,0,-1e-30) the squared length
// underflows to 0, so the zeros give NaN and -1e-30/0 gives -inf. For 2e19 the square, 4e38, is
// past the float maximum, so every component divides by inf, and -1 becomes -0.
TEST(GeometryNodes, Normalize3FollowsSinglePrecisionWithoutZeroGuard) {
  struct Case {
    Vector3f in;
    Vector3f out;
  };
  const Case cases[] = {
      {{1.0f, 2.0f, 2.0f}, {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}},
      {{0.0f, 0.0f, 0.0f}, {kNaN, kNaN, kNaN}},
      {{0.0f, 0.0f, kNaN}, {kNaN, kNaN, kNaN}},
      {{0.0f, 0.0f, -1e-30f}, {kNaN, kNaN, -kInf}},
      {{2e19f, 0.0f, -1.0f}, {0.0f, 0.0f, -0.0f}},  // squared length overflows
      {{kInf, 0.0f, 1.0f}, {kNaN, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Vector3f r = geometry::normalized(c.in);
    expect_floats({r.x, r.y, r.z}, {c.out.x, c.out.y, c.out.z}, show({c.in.x, c.in.y, c.in.z}));
  }
}

// 16777216 is 2^24, the last point where every integer is exact. 16777217 lies halfway between
// 16777216 and 16777218 and rounds to the even 16777216. 16777219 lies halfway between 16777218
// and 16777220 and rounds to 16777220. kIntMax rounds up to 2^31, while kIntMin is exact.
TEST(GeometryNodes, IntegerVectorsRoundToNearestFloatTiesToEven) {
  struct Case {
    Vector2i in;
    Vector2f out;
  };
  const Case cases[] = {
      {{16777216, -16777216}, {16777216.0f, -16777216.0f}},
      {{16777217, kIntMin}, {16777216.0f, -2147483648.0f}},
      {{16777219, kIntMax}, {16777220.0f, 2147483648.0f}},
      {{0, -1}, {0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    const Vector2f r = geometry::to_float(c.in);
    // Only the x input appears in the failure label.
    expect_floats({r.x, r.y}, {c.out.x, c.out.y}, std::to_string(c.in.x));
  }
}

// Each axis uses the origin and the origin plus the size as its two ends, smaller first. If the
// far end is NaN, both ends stay at the origin: 10 + NaN gives min 10, max 10. If the origin is
// NaN, both ends are NaN.
TEST(GeometryNodes, FloatBoundsOrderEachAxisAndKeepNaNSizesAtTheOrigin) {
  struct Case {
    std::array<float, 4> xywh;
    std::array<float, 4> min_max;
  };
  // Trace of the first case: x 10 + (-4) = 6 gives the x range 6..10, and y 20 + 5 = 25 gives
  // 20..25. A zero size gives a degenerate box at the origin.
  const Case cases[] = {
      {{10, 20, -4, 5}, {6, 20, 10, 25}},
      {{10, 20, 4, -5}, {10, 15, 14, 20}},
      {{10, 20, kNaN, 5}, {10, 20, 10, 25}},
      {{10, 20, 4, kNaN}, {10, 20, 14, 20}},
      {{kNaN, 20, 4, 5}, {kNaN, 20, kNaN, 25}},
      {{10, 20, 0, 0}, {10, 20, 10, 20}},
      {{1, 0, kInf, 0}, {1, 0, kInf, 0}},
      {{-kInf, 0, kInf, 1}, {-kInf, 0, -kInf, 1}},  // -inf + inf is NaN, so the axis stays at x
  };
  for (const Case& c : cases) {
    const Bounds2f b =
        geometry::bounds_from_x_y_width_height(c.xywh[0], c.xywh[1], c.xywh[2], c.xywh[3]);
    expect_floats({b.min.x, b.min.y, b.max.x, b.max.y},
                  {c.min_max[0], c.min_max[1], c.min_max[2], c.min_max[3]},
                  show({c.xywh[0], c.xywh[1], c.xywh[2], c.xywh[3]}));
  }
}

// The far corner is computed with wrapping 32-bit addition before the two ends are ordered.
// kIntMax + 1 wraps to kIntMin, so the x range becomes kIntMin..kIntMax. kIntMin + (-1) wraps to
// kIntMax, which gives the same full range on y.
TEST(GeometryNodes, IntegerBoundsWrapTheFarCornerBeforeOrdering) {
  struct Case {
    std::array<int32_t, 4> xywh;
    Bounds2i out;
  };
  const Case cases[] = {
      {{5, 5, -10, 0}, {{-5, 5}, {5, 5}}},
      {{2147483647, 0, 1, 1}, {{kIntMin, 0}, {kIntMax, 1}}},
      {{0, kIntMin, 0, -1}, {{0, kIntMin}, {0, kIntMax}}},
      {{-3, 7, 4, 2}, {{-3, 7}, {1, 9}}},
  };
  for (const Case& c : cases) {
    const Bounds2i b =
        geometry::bounds_from_x_y_width_height(c.xywh[0], c.xywh[1], c.xywh[2], c.xywh[3]);
    // Compares whole Bounds2i values with their equality operator. The failure message prints the
    // four inputs.
    EXPECT_EQ(b, c.out) << c.xywh[0] << " " << c.xywh[1] << " " << c.xywh[2] << " " << c.xywh[3];
  }
}

// Copies the 3x3 entries in storage order. The expectations below read that order as rows, with
// the translation in positions 2 and 5.
std::vector<float> entries(const SquareMatrix3& m) { return {m.entries.begin(), m.entries.end()}; }

// scaled_after applied to a translated transform scales the translation too: (3,4) becomes (6,8).
// The carried inverse composes in the opposite order: undo the scale by 0.5, then translate by
// (-3,-4). In the swapped order the translation stays (3,4) and its inverse becomes -1.5, -2.
TEST(GeometryNodes, CompositionAppliesTheInputTransformFirst) {
  const Transform2 id = Transform2::identity();
  const Transform2 translate_then_scale =
      geometry::scaled_after(geometry::translated_after(id, {3, 4}), {2, 2});
  expect_floats(entries(translate_then_scale.matrix), {2, 0, 6, 0, 2, 8, 0, 0, 1}, "matrix");
  expect_floats(entries(translate_then_scale.inverse), {0.5f, 0, -3, 0, 0.5f, -4, 0, 0, 1},
                "inverse");
  // The origin moves to (3,4), then the scale doubles it to (6,8).
  const Point2f origin = translate_then_scale.apply({0, 0});
  expect_floats({origin.x, origin.y}, {6, 8}, "origin");

  const Transform2 scale_then_translate =
      geometry::translated_after(geometry::scaled_after(id, {2, 2}), {3, 4});
  expect_floats(entries(scale_then_translate.matrix), {2, 0, 3, 0, 2, 4, 0, 0, 1}, "matrix");
  expect_floats(entries(scale_then_translate.inverse), {0.5f, 0, -1.5f, 0, 0.5f, -2, 0, 0, 1},
                "inverse");
}

// A quarter turn sends (1,0) to (0,1) and (0,1) to (-1,0). The tolerances are needed because the
// cosine of the float nearest pi/2 is only close to zero, not exactly zero.
TEST(GeometryNodes, RotationTurnsXTowardsY) {
  EXPECT_TRUE(geometry::rotated_after(Transform2::identity(), 0.0f).is_identity());

  const Transform2 quarter =
      geometry::rotated_after(Transform2::identity(), static_cast<float>(M_PI / 2));
  const Point2f x = quarter.apply({1, 0});
  const Point2f y = quarter.apply({0, 1});
  EXPECT_NEAR(x.x, 0.0f, 1e-6f);
  EXPECT_NEAR(x.y, 1.0f, 1e-6f);
  EXPECT_NEAR(y.x, -1.0f, 1e-6f);
  EXPECT_NEAR(y.y, 0.0f, 1e-6f);
  // The carried inverse takes the rotated point back.
  const Point2f back = quarter.inverted().apply(x);
  EXPECT_NEAR(back.x, 1.0f, 1e-6f);
  EXPECT_NEAR(back.y, 0.0f, 1e-6f);

  // Composed after a translation, the translation is rotated too.
  const Transform2 moved =
      geometry::rotated_after(Transform2::translation(1, 0), static_cast<float>(M_PI / 2));
  const Point2f p = moved.apply({0, 0});
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

// A zero scale is not rejected. The expected inverse matches 1/0 = inf on the scaled axis. It also
// matches a full 3x3 product in which 0 * inf turns into NaN in the first column below the
// diagonal.
TEST(GeometryNodes, ZeroScaleIsAcceptedWithAnInfiniteStoredInverse) {
  const Transform2 flat = geometry::scaled_after(Transform2::identity(), {0, 1});
  expect_floats(entries(flat.matrix), {0, 0, 0, 0, 1, 0, 0, 0, 1}, "matrix");
  expect_floats(entries(flat.inverse), {kInf, 0, 0, kNaN, 1, 0, kNaN, 0, 1}, "inverse");

  const Transform2 negative = geometry::scaled_after(Transform2::identity(), {-0.0f, 1});
  // A negative zero scale gives 1/-0, which is -inf.
  EXPECT_TRUE(same_float(negative.inverse.entries[0], -kInf));
}

// End to end: graphs built with the builders, executed in a context.
class GeometryNodeRuns : public test::NodeRunTest {};

// Short builder helpers, so that each case in the table below fits on one line.
Graph f(float v) { return Graph::float_constant(v); }
Graph i(int32_t v) { return Graph::int_constant(v); }
Graph v2f(float x, float y) { return Graph::vector2f_from_components(f(x), f(y)); }
Graph v2i(int32_t x, int32_t y) { return Graph::vector2i_from_components(i(x), i(y)); }
Graph identity_transform() {
  return Graph::build(nodes::Transform2Constant{Transform2::identity()});
}

// The components of a geometry value as floats (integers converted exactly for the values used),
// or nothing for any other variant.
std::vector<float> components(const Type& value) {
  // Each get_if gives a pointer when the value holds that variant, or null otherwise. Integer
  // kinds are widened to float, which is exact for the small values used here.
  if (auto* p = value.get_if<TypeKind::Point2f>()) return {p->x, p->y};
  if (auto* p = value.get_if<TypeKind::Point2i>()) return {float(p->x), float(p->y)};
  if (auto* v = value.get_if<TypeKind::Vector2f>()) return {v->x, v->y};
  if (auto* v = value.get_if<TypeKind::Vector2i>()) return {float(v->x), float(v->y)};
  if (auto* v = value.get_if<TypeKind::Vector3f>()) return {v->x, v->y, v->z};
  if (auto* b = value.get_if<TypeKind::Bounds2f>()) return {b->min.x, b->min.y, b->max.x, b->max.y};
  // The Bounds2i variant wraps its bounds in a member named bounds.
  if (auto* w = value.get_if<TypeKind::Bounds2i>()) {
    const Bounds2i& b = w->bounds;
    return {float(b.min.x), float(b.min.y), float(b.max.x), float(b.max.y)};
  }
  // A transform yields 18 values: the 9 matrix entries, then the 9 inverse entries.
  if (auto* t = value.get_if<TypeKind::Transform2>()) {
    std::vector<float> out = entries(t->matrix);
    const std::vector<float> inverse = entries(t->inverse);
    out.insert(out.end(), inverse.begin(), inverse.end());
    return out;
  }
  return {};
}

TEST_F(GeometryNodeRuns, ExecutedGraphsGiveTheOutputVariantAndValues) {
  // A NaN built from a fixed bit pattern. same_float accepts any NaN, so the bit-exact check after
  // the table is what proves that this pattern survives.
  const float payload_nan = std::bit_cast<float>(0x7fc01234u);
  struct Case {
    const char* label;
    std::function<Graph()> graph;
    TypeKind kind;
    std::vector<float> expected;
  };
  // Each case builds its graph lazily through a std::function. Traces: kIntMax + 1 wraps to
  // kIntMin and kIntMin + (-1) wraps to kIntMax. inf + (-inf) gives NaN. (1.5, -2) * -2 gives (-3,
  // 4).
  const Case cases[] = {
      {"point2f keeps -0 and the NaN",
       [&] { return Graph::point2f_from_components(f(-0.0f), f(payload_nan)); },
       TypeKind::Point2f,
       {-0.0f, payload_nan}},
      {"point2i",
       [] { return Graph::point2i_from_components(i(-7), i(9)); },
       TypeKind::Point2i,
       {-7, 9}},
      {"vector3f",
       [] { return Graph::vector3f_from_components(f(1), f(-0.0f), f(3)); },
       TypeKind::Vector3f,
       {1, -0.0f, 3}},
      {"vector2f add",
       [] { return Graph::vector2f_add(v2f(1, 2), v2f(0.5f, -2)); },
       TypeKind::Vector2f,
       {1.5f, 0}},
      {"vector2i add wraps",
       [] { return Graph::vector2i_add(v2i(kIntMax, kIntMin), v2i(1, -1)); },
       TypeKind::Vector2i,
       {-2147483648.0f, 2147483647.0f}},
      {"vector3f add",
       [] {
         return Graph::vector3f_add(Graph::vector3f_from_components(f(1), f(2), f(kInf)),
                                    Graph::vector3f_from_components(f(3), f(-2), f(-kInf)));
       },
       TypeKind::Vector3f,
       {4, 0, kNaN}},
      {"scalar multiply",
       [] { return Graph::vector2f_scalar_multiply(v2f(1.5f, -2), f(-2)); },
       TypeKind::Vector2f,
       {-3, 4}},
      {"normalize 2",
       [] { return Graph::vector2f_normalize(v2f(1e-30f, 0)); },
       TypeKind::Vector2f,
       {kInf, kNaN}},
      {"normalize 3",
       [] { return Graph::vector3f_normalize(Graph::vector3f_from_components(f(1), f(2), f(2))); },
       TypeKind::Vector3f,
       {1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}},
      {"to float",
       [] { return Graph::vector2i_to_vector2f(v2i(16777217, kIntMin)); },
       TypeKind::Vector2f,
       {16777216.0f, -2147483648.0f}},
      {"int to float",
       [] { return Graph::vector2_int_to_vector2_float(v2i(16777217, kIntMin)); },
       TypeKind::Vector2f,
       {16777216.0f, -2147483648.0f}},
      {"bounds2f",
       [] { return Graph::bounds2f_from_x_y_width_height(f(10), f(20), f(-4), f(5)); },
       TypeKind::Bounds2f,
       {6, 20, 10, 25}},
      {"bounds2i wraps",
       [] { return Graph::bounds2i_from_x_y_width_height(i(kIntMax), i(0), i(1), i(1)); },
       TypeKind::Bounds2i,
       {-2147483648.0f, 0, 2147483647.0f, 1}},
      {"translate then scale",
       [] {
         return Graph::transform2_scale(
             Graph::transform2_translation(identity_transform(), v2f(3, 4)), v2f(2, 2));
       },
       TypeKind::Transform2,
       {2, 0, 6, 0, 2, 8, 0, 0, 1, 0.5f, 0, -3, 0, 0.5f, -4, 0, 0, 1}},
      {"rotate by zero",
       [] { return Graph::transform2_rotate(identity_transform(), f(0)); },
       TypeKind::Transform2,
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // execute comes from the NodeRunTest fixture. A failed result ends the test and prints its
    // error text.
    Result<Type> value = execute(c.graph());
    ASSERT_TRUE(value) << c.label << ": " << error_text(value);
    EXPECT_EQ(value->kind(), c.kind) << c.label;
    // A variant that components does not know gives an empty list. expect_floats then reports a
    // size mismatch.
    expect_floats(components(*value), c.expected, c.label);
  }
  // The NaN that came in is the NaN that goes out, payload included.
  Result<Type> point = execute(Graph::point2f_from_components(f(0), f(payload_nan)));
  ASSERT_TRUE(point);
  // Reads the raw bits of y, so a different NaN pattern would fail here even though it passed the
  // table.
  EXPECT_EQ(std::bit_cast<uint32_t>(point->get_if<TypeKind::Point2f>()->y), 0x7fc01234u);
}

// Both conversions give the same values in the table above. Their node kinds still hash apart, so
// cached results of one are not taken for the other.
TEST_F(GeometryNodeRuns, TwinConversionKindsHashApart) {
  const Graph input = v2i(1, 2);
  EXPECT_NE(Graph::vector2i_to_vector2f(input).computation_hash().digest64(),
            Graph::vector2_int_to_vector2_float(input).computation_hash().digest64());
}

// Inputs are checked slot by slot, and the first slot that does not match names the expected type.
// For example, scale(f(2), f(2)) has both slots wrong but reports Transform2. bounds2i(i, i, f,
// text) reports Int for the third slot, not the fourth.
TEST_F(GeometryNodeRuns, FirstWrongSlotDecidesTheError) {
  const Graph text = Graph::string_constant("x");
  struct Case {
    Graph graph;
    const char* expected;
  };
  const Case cases[] = {
      {Graph::transform2_scale(identity_transform(), f(2)),
       "Invalid input: expected type Vector2f"},
      {Graph::transform2_scale(f(2), f(2)), "Invalid input: expected type Transform2"},
      {Graph::transform2_rotate(identity_transform(), i(1)), "Invalid input: expected type Float"},
      {Graph::transform2_translation(v2f(1, 1), v2f(1, 1)),
       "Invalid input: expected type Transform2"},
      {Graph::vector2f_scalar_multiply(v2i(1, 1), text), "Invalid input: expected type Vector2f"},
      {Graph::vector2f_scalar_multiply(v2f(1, 1), i(2)), "Invalid input: expected type Float"},
      {Graph::vector2i_add(v2i(1, 1), v2f(1, 1)), "Invalid input: expected type Vector2i"},
      {Graph::vector3f_add(v2f(1, 1), text), "Invalid input: expected type Vector3f"},
      {Graph::point2f_from_components(i(1), f(1)), "Invalid input: expected type Float"},
      {Graph::point2i_from_components(i(1), f(1)), "Invalid input: expected type Int"},
      {Graph::vector3f_from_components(f(1), f(2), i(3)), "Invalid input: expected type Float"},
      {Graph::bounds2i_from_x_y_width_height(i(1), i(2), f(3), text),
       "Invalid input: expected type Int"},
      {Graph::bounds2f_from_x_y_width_height(f(1), f(2), f(3), i(4)),
       "Invalid input: expected type Float"},
      {Graph::vector2i_to_vector2f(v2f(1, 1)), "Invalid input: expected type Vector2i"},
      {Graph::vector2_int_to_vector2_float(v2f(1, 1)), "Invalid input: expected type Vector2i"},
      {Graph::vector2f_normalize(Graph::vector3f_from_components(f(1), f(2), f(2))),
       "Invalid input: expected type Vector2f"},
  };
  for (const Case& c : cases) {
    Result<Type> value = execute(c.graph);
    ASSERT_FALSE(value) << c.expected;
    // Every case fails as InvalidInput, and the full message text must match exactly.
    EXPECT_TRUE(value.error().is<errors::InvalidInput>());
    EXPECT_EQ(value.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace zanbrel
