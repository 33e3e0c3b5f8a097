// Crops, orientation changes and blends without a device: their working-space bounds, the bytes
// their hashes feed, the crop builder's checks, and the orientation transform against the texel
// mapping of the orientation pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "image_recipe/src/builders/geometry_builders.hpp"
#include "image_recipe/src/image_recipe/blend_op.hpp"
#include "image_recipe/src/image_recipe/crop_op.hpp"
#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/modify_orientation_op.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "image_recipe/tests/orientation_cases.hpp"
#include "recipe_test_ops.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;
using testing::HashBytes;

// Each leaf gets a fresh probe that no test here reads. The tag is what keeps leaves a and b apart
// in the hash tests.
ImageRecipe leaf(Bounds2f bounds, uint64_t tag = 1) {
  return fake(FakeOp(std::make_shared<Probe>(), tag, bounds));
}

// A crop node built the way fusion rebuilds one, so no context is needed.
ImageRecipe crop(const ImageRecipe& input, Bounds2f rect) {
  return ImageRecipe::make<CropOp>(CropOp::with_mask(input, rect, std::nullopt));
}

// Orientation nodes are built through the public builder rather than directly.
ImageRecipe orient(const ImageRecipe& input, OrientationChange change) {
  return builders::modify_orientation(input, change);
}

TEST(GeometryOps, WorkingSpaceBounds) {
  const ImageRecipe square = leaf(box(0, 0, 100, 100));
  // The strip is 100 x 30 at offset (50, 50). Every orientation case below expects bounds at the
  // origin, so the input's offset is dropped. Width and height swap for quarter turns and
  // transpose, and stay as they are for the flip and half turn.
  const ImageRecipe strip = leaf(box(50, 50, 150, 80));
  const float r = std::sqrt(0.5f) * 100;  // a corner of the square turned by 45 degrees
  // With w = 1 + x / 100, the foreground corner (100, 0) divides to (50, 0) and (100, 100) divides
  // to (50, 50), while the x = 0 corners stay put. The blend therefore spans (0, 0)-(50, 100), and
  // the 10 x 10 background lies inside it.
  Transform2 perspective;
  perspective.matrix(2, 0) = 0.01f;  // w = 1 + x / 100
  struct Case {
    std::string what;
    ImageRecipe recipe;
    Bounds2f want;
  };
  // The first blend argument is the foreground. Moved right by 50, it spans 50..150 over the
  // background's 0..100, giving 0..150. Turned 45 degrees, its corners (100, 0), (0, 100) and
  // (100, 100) land on (r, r), (-r, r) and (0, 2r), which gives (-r, 0)-(r, 2r).
  const Case cases[] = {
      {"crop keeps its rect as stored", crop(square, box(10.7f, 20.2f, -3.5f, 5.9f)),
       box(10.7f, 20.2f, -3.5f, 5.9f)},
      {"quarter turn of a strip", orient(strip, OrientationChange::Rotate90Clockwise),
       box(0, 0, 30, 100)},
      {"flip of a strip", orient(strip, OrientationChange::FlipHorizontal), box(0, 0, 100, 30)},
      {"transpose", orient(strip, OrientationChange::Transpose), box(0, 0, 30, 100)},
      {"half turn", orient(strip, OrientationChange::Rotate180), box(0, 0, 100, 30)},
      {"blend moved right",
       builders::blend(square, square, Transform2::translation(50, 0), BlendMode::Alpha),
       box(0, 0, 150, 100)},
      {"blend turned 45 degrees",
       builders::blend(square, leaf(box(0, 0, 10, 10)),
                       Transform2::rotation(std::numbers::pi_v<float> / 4), BlendMode::Add),
       box(-r, 0, r, 2 * r)},
      {"perspective divides the mapped corners",
       builders::blend(leaf(box(0, 0, 100, 100)), leaf(box(0, 0, 10, 10)), perspective,
                       BlendMode::Alpha),
       box(0, 0, 50, 100)},
  };
  for (const Case& c : cases) {
    const Bounds2f got = c.recipe.working_space_bounds();
    // The 1e-3 tolerance absorbs float rounding in sqrt and in the rotation.
    EXPECT_NEAR(got.min.x, c.want.min.x, 1e-3f) << c.what;
    EXPECT_NEAR(got.min.y, c.want.min.y, 1e-3f) << c.what;
    EXPECT_NEAR(got.max.x, c.want.max.x, 1e-3f) << c.what;
    EXPECT_NEAR(got.max.y, c.want.max.y, 1e-3f) << c.what;
  }
}

// Each expected digest begins with a u64 for the node's kind (2 for the crop, 6 for the
// orientation, 5 for the blend), then the input hashes in order, then the node's own items. Those
// items are the rect's four floats min x, min y, max x, max y, the change code, or the matrix
// entries followed by the mode.
TEST(GeometryOps, HashesFeedKindInputsThenItems) {
  const ImageRecipe a = leaf(box(0, 0, 4, 4), 1);
  const ImageRecipe b = leaf(box(0, 0, 4, 4), 2);
  const Bounds2f rect = box(1, 2, 3, 4);
  EXPECT_EQ(crop(a, rect).hash(),
            HashBytes().u64(2).u64(a.hash()).f32(1).f32(2).f32(3).f32(4).digest64());
  EXPECT_EQ(orient(a, OrientationChange::Traverse).hash(),
            HashBytes().u64(6).u64(a.hash()).u64(5).digest64());
  const Transform2 moved = Transform2::translation(3, -2);
  HashBytes blend_bytes;
  blend_bytes.u64(5).u64(a.hash()).u64(b.hash());
  // Only the forward matrix entries go into the blend's bytes; the stored inverse is never fed.
  for (float entry : moved.matrix.entries) blend_bytes.f32(entry);
  EXPECT_EQ(builders::blend(a, b, moved, BlendMode::Multiply).hash(),
            blend_bytes.u64(4).digest64());
}

// Each single change that alters the output must alter the hash: a crop coordinate nudged by 0.5,
// the blend mode, or swapping foreground and background. Overwriting only the transform's inverse
// leaves the hash unchanged, which matches the byte layout above.
TEST(GeometryOps, HashesTellApartWhatRenders) {
  const ImageRecipe a = leaf(box(0, 0, 4, 4), 1);
  const ImageRecipe b = leaf(box(0, 0, 4, 4), 2);
  const Bounds2f rect = box(1, 2, 3, 4);
  EXPECT_EQ(crop(a, rect).hash(), crop(a, rect).hash());
  for (int i = 0; i < 4; ++i) {
    Bounds2f other = rect;
    // Pointers to the four coordinates let one loop nudge each of them in turn.
    float* coordinates[] = {&other.min.x, &other.min.y, &other.max.x, &other.max.y};
    *coordinates[i] += 0.5f;
    EXPECT_NE(crop(a, other).hash(), crop(a, rect).hash()) << "coordinate " << i;
  }
  const Transform2 t = Transform2::translation(1, 1);
  const ImageRecipe alpha = builders::blend(a, b, t, BlendMode::Alpha);
  EXPECT_NE(builders::blend(a, b, t, BlendMode::Add).hash(), alpha.hash());
  EXPECT_NE(builders::blend(b, a, t, BlendMode::Alpha).hash(), alpha.hash());
  Transform2 other_inverse = t;
  other_inverse.inverse(0, 0) = 7;
  EXPECT_EQ(builders::blend(a, b, other_inverse, BlendMode::Alpha).hash(), alpha.hash());
  Transform2 other_entry = t;
  other_entry.matrix(1, 1) = 2;
  EXPECT_NE(builders::blend(a, b, other_entry, BlendMode::Alpha).hash(), alpha.hash());
}

// Each coordinate is cut toward zero (10.7 to 10, -3.5 to -3, 20.2 to 20, 5.9 to 5) and each axis
// is then put in order, so x (10, -3) becomes (-3, 10). In the second case NaN becomes 0 and plus
// or minus 1e20 saturate to the int32 limits before ordering.
TEST(GeometryOps, CropIntegerBoxCutsTowardZeroAndOrders) {
  EXPECT_EQ(crop_integer_box(box(10.7f, 20.2f, -3.5f, 5.9f)), (Bounds2i{{-3, 5}, {10, 20}}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(crop_integer_box(box(nan, 1e20f, 2.9f, -1e20f)),
            (Bounds2i{{0, std::numeric_limits<int32_t>::min()},
                      {2, std::numeric_limits<int32_t>::max()}}));
}

// For every case over a 4 x 2 input, the centre of each output texel is mapped through
// orientation_transform. It must land in the input texel the table lists, indexed column + 4 *
// row, and the inverse must map it back to that centre.
TEST(GeometryOps, OrientationTransformLandsOnThePassesTexels) {
  for (const testing::OrientationCase& m : testing::orientation_cases_4x2()) {
    const Transform2 t = orientation_transform(m.change, 4, 2);
    for (size_t i = 0; i < m.texels.size(); ++i) {
      // Output texels are numbered row-major over out_width. The 0.5 offset samples texel centres,
      // so floor never falls on a texel edge.
      const float x = float(i % m.out_width) + 0.5f, y = float(i / m.out_width) + 0.5f;
      const Point2f in = t.apply({x, y});
      EXPECT_EQ(int(std::floor(in.x)) + 4 * int(std::floor(in.y)), m.texels[i])
          << to_string(ImageRecipeKind::ModifyOrientation) << " code " << int(m.change)
          << " output texel " << i;
      const Point2f back = t.inverted().apply(in);
      EXPECT_FLOAT_EQ(back.x, x);
      EXPECT_FLOAT_EQ(back.y, y);
    }
  }
}

// builders::transform makes the input the foreground of an Alpha blend over a Transparent wrapped
// in a colour marker. The result keeps the input's colour representation, and its bounds are the 4
// x 4 leaf scaled by (2, 3), giving 8 x 12.
TEST(GeometryOps, TransformBlendsOverTransparentInTheInputsRepresentation) {
  const ImageRecipe input = leaf(box(0, 0, 4, 4));
  const Transform2 t = Transform2::scale(2, 3);
  Result<ImageRecipe> placed = builders::transform(input, t);
  ASSERT_TRUE(placed) << placed.error().message();
  const auto* blend = placed->op_as<BlendOp>();
  ASSERT_TRUE(blend);
  EXPECT_EQ(blend->mode(), BlendMode::Alpha);
  EXPECT_EQ(blend->transform(), t);
  EXPECT_EQ(blend->foreground().hash(), input.hash());
  const auto* marked = blend->background().op_as<MarkColorRepresentationOp>();
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->input().kind(), ImageRecipeKind::Transparent);
  EXPECT_EQ(testing::hash_of(*placed->color_representation()),
            testing::hash_of(*input.color_representation()));
  EXPECT_EQ(placed->working_space_bounds(), box(0, 0, 8, 12));
}

// The xyza marker sits on the background, the second argument, and the blend reports that
// representation rather than the foreground's.
TEST(GeometryOps, BlendAnswersInTheBackgroundsRepresentation) {
  const ImageRecipe background = ImageRecipe::make<MarkColorRepresentationOp>(
      leaf(box(0, 0, 4, 4)), ColorRepresentation::xyza());
  const ImageRecipe blended =
      builders::blend(leaf(box(0, 0, 4, 4)), background, Transform2::identity(), BlendMode::Min);
  EXPECT_EQ(testing::hash_of(*blended.color_representation()),
            testing::hash_of(ColorRepresentation::xyza()));
}

// Searches through a blend: the foreground is reached through the blend's transform, and only
// a node inside the foreground sees the blend among its ancestors.
TEST(GeometryOps, TreeQueriesThroughBlendsAndCrops) {
  // Two ids, one on the foreground leaf and one on the background leaf.
  const u128 in_foreground = 1, in_background = 2;
  const Transform2 placed = Transform2::translation(5, 0);
  const ImageRecipe blended = builders::blend(leaf(box(0, 0, 4, 4), 1).with_node_id(in_foreground),
                                              leaf(box(0, 0, 4, 4), 2).with_node_id(in_background),
                                              placed, BlendMode::Alpha);
  const ImageRecipe top = crop(blended, box(0, 0, 9, 4));
  const Transform2 outer = Transform2::scale(2, 2);
  // The outer transform is passed into the search. The foreground match composes it with the
  // blend's translation, while the background match and the crop add nothing to it.
  for (u128 id : {in_foreground, in_background}) {
    std::vector<ImageRecipeTreeMatch> matches;
    top.find_in_tree(id, outer, matches);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].transform, id == in_foreground ? mul(outer, placed) : outer);
  }
  const auto is = [](ImageRecipeKind kind) {
    return [kind](const ImageRecipeOp& op) { return op.kind() == kind; };
  };
  // The same vector is passed to all three searches.
  std::vector<ImageRecipe> ancestors;
  auto found = top.search_ancestor_in_tree(in_foreground, is(ImageRecipeKind::Blend), ancestors);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hash(), blended.hash());
  EXPECT_FALSE(top.search_ancestor_in_tree(in_background, is(ImageRecipeKind::Blend), ancestors));
  // Searching for a Crop ancestor of the background node returns top itself, and afterwards the
  // vector is empty.
  found = top.search_ancestor_in_tree(in_background, is(ImageRecipeKind::Crop), ancestors);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hash(), top.hash());
  EXPECT_TRUE(ancestors.empty());
}

}  // namespace
}  // namespace zanbrel
