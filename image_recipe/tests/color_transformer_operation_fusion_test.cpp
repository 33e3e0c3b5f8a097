// Merging stacked colour-transformer chains: the strict uniform-buffer budget, the one-heavy-
// custom-step rule, suffix-only moves, and that the merged chain computes the same colours.
#include "image_recipe/src/image_recipe/color_transformer_operation_fusion.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "curve/src/analytic_curves.hpp"

namespace zanbrel {
namespace {

using Pass = ColorTransformerPass;
using Kinds = std::vector<Pass::Kind>;

// Reports one input that hashes to a single byte and holds no vector array; attaching it to a
// custom step gives that step inputs, which the cost test expects to cost one uniform buffer.
class FakeInputs final : public CustomPassInputs {
 public:
  size_t count() const override { return 1; }
  void hash(Hasher& h) const override { h.write_u8(1); }
  bool has_vector4f_array() const override { return false; }
};

// Identity matrix with only the red diagonal entry replaced, so linear(2) doubles red and leaves
// green, blue and alpha; each such step costs one uniform buffer.
Pass linear(float scale) {
  SquareMatrix4 m = SquareMatrix4::identity();
  m(0, 0) = scale;
  return Pass::LinearTransform{m};
}
// Gamma 2 on red, green and blue with a default curve for alpha; at a cost of five it is the
// dearest step, which is what budget 6 below cannot fit beside the add.
Pass curve() {
  return Pass::RGBCurve{CurveType(Gamma(2.0f)), CurveType(Gamma(2.0f)), CurveType(Gamma(2.0f)),
                        CurveType()};
}
// Adds 0.1 to red only, at a cost of one.
Pass add() { return Pass::ColorAdd{{0.1f, 0.0f, 0.0f, 0.0f}}; }
// A custom step with no helper code and no inputs, the kind the merge lets sit beside a heavy
// custom step.
Pass plain_custom() { return Pass::Custom{"return input;", "", nullptr}; }
// Custom step carrying helper source; it counts as heavy for merging though it costs no uniform
// buffer.
Pass custom_with_helpers() {
  return Pass::Custom{"return helper(input);", "fn helper(c: vec4<f32>) -> vec4<f32> { return c; }",
                      nullptr};
}
// Custom step carrying an inputs object: heavy, and costing one uniform buffer.
Pass custom_with_inputs() {
  return Pass::Custom{"return input;", "", std::make_shared<FakeInputs>()};
}

// Reduces a chain to its ordered step kinds so merge results compare as lists.
Kinds kinds(const std::vector<Pass>& passes) {
  Kinds out;
  for (const Pass& p : passes) out.push_back(p.kind());
  return out;
}

TEST(StackedColorStepMerge, MovesTheLongestSuffixTheRulesAllow) {
  using K = Pass::Kind;
  // child is the inner operation's chain and own the outer one's; inner and outer are the expected
  // chains after a merge, ignored when merges is false.
  struct Case {
    std::string name;
    std::vector<Pass> child;
    std::vector<Pass> own;
    size_t budget;
    bool merges;
    Kinds inner;
    Kinds outer;
  };
  // Cost runs from own's total backwards through child's tail and must stay strictly below the
  // budget: in the worked example add 1, curve 5, linear 1 give 7 < 9, so all of child moves and
  // inner is empty; at budget 6, 1 + 5 = 6 is not below 6, so nothing moves. In the suffix case 1
  // + 0 = 1 < 4 takes the invert, but the curve would make 6.
  const Case cases[] = {
      {"worked example, budget 9",
       {linear(2), curve()},
       {add()},
       9,
       true,
       {},
       {K::LinearTransform, K::RGBCurve, K::ColorAdd}},
      {"curve does not fit budget 6", {linear(2), curve()}, {add()}, 6, false, {}, {}},
      {"free steps with budget 1",
       {Pass::Cubed{}},
       {Pass::ColorInvert{}},
       1,
       true,
       {},
       {K::Cubed, K::ColorInvert}},
      {"budget 0 merges nothing", {Pass::Cubed{}}, {Pass::ColorInvert{}}, 0, false, {}, {}},
      // 1 + 1 = 2 < 3 moves; the next matrix would make 3, which is not below 3.
      {"strict budget",
       {linear(2), linear(3)},
       {linear(4)},
       3,
       true,
       {K::LinearTransform},
       {K::LinearTransform}},
      {"only a suffix moves",
       {Pass::Cubed{}, curve(), Pass::ColorInvert{}},
       {add()},
       4,
       true,
       {K::Cubed, K::RGBCurve},
       {K::ColorInvert, K::ColorAdd}},
      {"two heavy custom steps stay apart",
       {custom_with_helpers()},
       {custom_with_inputs()},
       60,
       false,
       {},
       {}},
      {"a plain custom step joins a heavy one",
       {plain_custom()},
       {custom_with_helpers()},
       60,
       true,
       {},
       {K::Custom, K::Custom}},
      {"a heavy custom step joins plain ones",
       {custom_with_inputs()},
       {plain_custom()},
       60,
       true,
       {},
       {K::Custom, K::Custom}},
  };
  // An empty expected inner means every child step moved into the outer chain.
  for (const Case& c : cases) {
    const auto merged = merge_stacked_color_steps(c.child, c.own, c.budget);
    ASSERT_EQ(merged.has_value(), c.merges) << c.name;
    if (!merged) continue;
    EXPECT_EQ(kinds(merged->inner), c.inner) << c.name;
    EXPECT_EQ(kinds(merged->outer), c.outer) << c.name;
  }
}

// Budgets differ in how far the suffix reaches: own costs 2, the curve makes 7 and the next matrix
// 8, so budget 8 moves only the curve while 9 and 100 move everything; each must match the
// unmerged stack on the CPU.
TEST(StackedColorStepMerge, TheMergedChainsComputeWhatTheStackComputed) {
  const std::vector<Pass> child = {Pass::CubeRootSigned{}, linear(0.5f), curve()};
  const std::vector<Pass> own = {add(), linear(3.0f), Pass::Cubed{}};
  const RGBA colour{0.3f, 0.6f, 0.9f, 0.5f};
  // Reference colour: child's chain on the input, then own's chain on that result.
  const RGBA expected =
      cpu_evaluate_passes(own, cpu_evaluate_passes(child, colour).value()).value();
  for (size_t budget : {8u, 9u, 100u}) {
    const auto merged = merge_stacked_color_steps(child, own, budget);
    ASSERT_TRUE(merged) << budget;
    const RGBA got =
        cpu_evaluate_passes(merged->outer, cpu_evaluate_passes(merged->inner, colour).value())
            .value();
    EXPECT_NEAR(got.r, expected.r, 1e-5f) << budget;
    EXPECT_NEAR(got.g, expected.g, 1e-5f) << budget;
    EXPECT_NEAR(got.b, expected.b, 1e-5f) << budget;
    // Alpha must match exactly, not just within the tolerance used for red, green and blue.
    EXPECT_EQ(got.a, expected.a) << budget;
  }
}

// Custom steps cost one only when they carry inputs, helper code alone costing nothing; matrices
// and adds cost one, the curve five, and the parameterless steps nothing.
TEST(UniformBufferCost, PerStepKind) {
  EXPECT_EQ(uniform_buffer_cost(custom_with_inputs()), 1u);
  EXPECT_EQ(uniform_buffer_cost(custom_with_helpers()), 0u);
  EXPECT_EQ(uniform_buffer_cost(linear(1)), 1u);
  EXPECT_EQ(uniform_buffer_cost(add()), 1u);
  EXPECT_EQ(uniform_buffer_cost(curve()), 5u);
  for (Pass p :
       {Pass(Pass::ColorInvert{}), Pass(Pass::PremultiplyAlpha{}), Pass(Pass::UnpremultiplyAlpha{}),
        Pass(Pass::CubeRootSigned{}), Pass(Pass::Cubed{})})
    EXPECT_EQ(uniform_buffer_cost(p), 0u);
}

}  // namespace
}  // namespace zanbrel
