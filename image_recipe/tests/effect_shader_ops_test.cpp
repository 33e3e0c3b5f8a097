// The caller-written effect operations on the CPU: the bounds they report and ask their input
// for, hit tests, the items they hash (in their defined order, floats by bit pattern) and the
// missing CPU form.
#include "image_recipe/src/image_recipe/effect_shader_ops.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/tests/recipe_test_ops.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

using testing_ops::box;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each input is a fake operation with tag 1 and its own Probe, covering the given bounds.
ImageRecipe input_over(const Bounds2f& bounds) {
  return testing_ops::fake(testing_ops::FakeOp(std::make_shared<testing_ops::Probe>(), 1, bounds));
}

// One Float input named "amount" with value 0.5, shared by the builders and the hash expectations.
std::vector<CustomTransformerShaderInput> one_input() {
  auto input =
      CustomTransformerShaderInput::create("amount", CustomTransformerShaderInputType::Float{0.5f});
  EXPECT_TRUE(input.has_value());
  return {*input};
}

// NaN never equals itself: bounds compare by their bit patterns.
std::array<uint32_t, 4> bits(const Bounds2f& b) {
  // Comparing bit patterns lets a NaN corner equal the expected NaN in EXPECT_EQ.
  return {std::bit_cast<uint32_t>(b.min.x), std::bit_cast<uint32_t>(b.min.y),
          std::bit_cast<uint32_t>(b.max.x), std::bit_cast<uint32_t>(b.max.y)};
}

PointEffectShaderOp point(float cx, float cy, float r) {
  return PointEffectShaderOp(input_over(box(0, 0, 10, 10)), "body", "helpers", {cx, cy},
                             one_input(), r);
}

TEST(EffectShaderOps, PointEffectBounds) {
  // The effect box of centre (20, 5) and radius 3 is (17, 2)-(23, 8).
  const PointEffectShaderOp op = point(20, 5, 3);
  // The union of the input (0, 0)-(10, 10) and the effect box (17, 2)-(23, 8).
  EXPECT_EQ(op.working_space_bounds(), box(0, 0, 23, 10));
  struct Case {
    const char* name;
    Bounds2f requested;
    Bounds2f want;
  };
  // A request that overlaps the box with positive area gains the whole box, and touching at x = 17
  // does not count; for the overlapping case, (16, 7)-(18, 12) ∪ (17, 2)-(23, 8) = (16, 2)-(23,
  // 12).
  const Case cases[] = {
      {"wholly outside the box", box(0, 0, 10, 10), box(0, 0, 10, 10)},
      {"touching along an edge", box(10, 0, 17, 10), box(10, 0, 17, 10)},
      {"overlapping", box(16, 7, 18, 12), box(16, 2, 23, 12)},
      {"inside", box(19, 4, 20, 5), box(17, 2, 23, 8)},
      {"a NaN corner hides no overlap and stays", box(kNaN, 3, 18, 4), box(kNaN, 2, 23, 8)},
  };
  for (const Case& c : cases) {
    const Bounds2f got = op.expand_bounds(c.requested);
    EXPECT_EQ(bits(got), bits(c.want)) << c.name;
  }
  // A zero radius still joins its centre into the extent.
  EXPECT_EQ(point(20, 5, 0).working_space_bounds(), box(0, 0, 20, 10));
  // A negative radius gives the same box as its magnitude.
  EXPECT_EQ(point(20, 5, -3).effect_box(), box(17, 2, 23, 8));
}

TEST(EffectShaderOps, SpacialAndFreeformBounds) {
  const SpacialEffectShaderOp spacial(input_over(box(0, 0, 10, 10)), "body", "", {}, 2.5f);
  // The input is grown by the radius on every side: 0..10 becomes −2.5..12.5, and the request 1..3
  // becomes −1.5..5.5.
  EXPECT_EQ(spacial.working_space_bounds(), box(-2.5f, -2.5f, 12.5f, 12.5f));
  EXPECT_EQ(spacial.expand_bounds(box(1, 2, 3, 4)), box(-1.5f, -0.5f, 5.5f, 6.5f));
  const SpacialEffectShaderOp still(input_over(box(0, 0, 10, 10)), "body", "", {}, 0.0f);
  EXPECT_EQ(still.working_space_bounds(), box(0, 0, 10, 10));

  // A freeform op has fixed bounds and no input, so requests pass through unchanged and it has no
  // dependencies.
  const FreeformShaderOp freeform({"body", "", {}}, ColorRepresentation::srgb(), box(1, 2, 3, 4));
  EXPECT_EQ(freeform.working_space_bounds(), box(1, 2, 3, 4));
  EXPECT_EQ(freeform.expand_bounds(box(0, 0, 9, 9)), box(0, 0, 9, 9));
  EXPECT_TRUE(freeform.dependencies().empty());
  ASSERT_EQ(spacial.dependencies().size(), 1u);
  EXPECT_TRUE(spacial.dependencies()[0].transform.is_identity());
}

TEST(EffectShaderOps, HitTests) {
  struct Case {
    const char* name;
    Point2f point;
    bool point_effect_outside;  // centre (20, 5), radius 3, over an input that covers nothing
    bool freeform_outside;      // bounds (1, 2)-(3, 4)
  };
  const Case cases[] = {
      {"centre of the effect", {20, 5}, false, true},
      {"corner of the effect box", {23, 8}, false, true},
      {"just beyond the box", {23.01f, 8}, true, true},
      {"on the freeform edge", {3, 4}, true, false},
      {"inside the freeform bounds", {2, 3}, true, false},
      {"just beyond the freeform edge", {3.01f, 4}, true, true},
  };
  const ImageRecipe point_effect = ImageRecipe::make<PointEffectShaderOp>(point(20, 5, 3));
  const ImageRecipe freeform = ImageRecipe::make<FreeformShaderOp>(
      ShaderSnippet{"body", "", {}}, ColorRepresentation::srgb(), box(1, 2, 3, 4));
  for (const Case& c : cases) {
    // Only the returned value, true meaning outside, is checked; `hits` is reused across every
    // case.
    std::vector<ImageRecipeHitTest> hits;
    EXPECT_EQ(point_effect.hit_test(c.point, Transform2::identity(), hits), c.point_effect_outside)
        << c.name;
    EXPECT_EQ(freeform.hit_test(c.point, Transform2::identity(), hits), c.freeform_outside)
        << c.name;
  }
  // A radius of 0 still covers exactly its centre.
  std::vector<ImageRecipeHitTest> hits;
  EXPECT_FALSE(ImageRecipe::make<PointEffectShaderOp>(point(20, 5, 0))
                   .hit_test({20, 5}, Transform2::identity(), hits));
}

// Only the op's own items are hashed here.
uint64_t items_digest(const ImageRecipeOp& op) {
  Hasher h;
  op.hash_internal_items(h);
  return h.digest64();
}

TEST(EffectShaderOps, HashItemsInTheirDefinedOrder) {
  const std::vector<CustomTransformerShaderInput> inputs = one_input();
  // The expected byte order is body, helpers, the op's own floats, the literal 1 and then the
  // inputs; swapping any two writes changes the digest.
  auto stream = [&](auto&& numbers) {
    Hasher h;
    h.write_str("body");
    h.write_str("helpers");
    numbers(h);
    h.write_u64(1);
    CustomTransformerShaderInput::hash_slice(inputs, h);
    return h;
  };
  // For a point effect the floats are centre x, centre y and radius.
  EXPECT_EQ(items_digest(point(20, 5, 3)), stream([](Hasher& h) {
                                             h.write_f32(20);
                                             h.write_f32(5);
                                             h.write_f32(3);
                                           }).digest64());
  const SpacialEffectShaderOp spacial(input_over(box(0, 0, 1, 1)), "body", "helpers", inputs, 2);
  EXPECT_EQ(items_digest(spacial), stream([](Hasher& h) { h.write_f32(2); }).digest64());
  const FreeformShaderOp freeform({"body", "helpers", inputs}, ColorRepresentation::srgb(),
                                  box(1, 2, 3, 4));
  // A freeform op writes its bounds as min x, min y, max x, max y, and its colour representation
  // after the inputs.
  Hasher want = stream([](Hasher& h) {
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) h.write_f32(v);
  });
  ColorRepresentation::srgb().hash(want);
  EXPECT_EQ(items_digest(freeform), want.digest64());

  // Floats hash by bit pattern: the sign of a zero centre coordinate counts.
  EXPECT_NE(ImageRecipe::make<PointEffectShaderOp>(point(0.0f, 5, 3)).hash(),
            ImageRecipe::make<PointEffectShaderOp>(point(-0.0f, 5, 3)).hash());
}

TEST(EffectShaderOps, NoCpuEvaluation) {
  const ImageRecipe recipes[] = {
      ImageRecipe::make<PointEffectShaderOp>(point(1, 1, 1)),
      ImageRecipe::make<SpacialEffectShaderOp>(input_over(box(0, 0, 1, 1)), "b", "", one_input(),
                                               1.0f),
      ImageRecipe::make<FreeformShaderOp>(ShaderSnippet{"b", "", {}}, ColorRepresentation::srgb(),
                                          box(0, 0, 1, 1)),
  };
  for (const ImageRecipe& recipe : recipes) {
    // All three report OpDoesNotSupportCPUEvaluation rather than producing pixels.
    auto evaluated = recipe.cpu_evaluate();
    ASSERT_FALSE(evaluated.has_value());
    EXPECT_TRUE(evaluated.error().is<errors::OpDoesNotSupportCPUEvaluation>());
  }
}

}  // namespace
}  // namespace zanbrel
