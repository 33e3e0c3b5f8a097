// Fusion: fixed points, the equivalences it teaches the rendered-texture cache, cached
// output-space sub-recipes turned into texture roots, and the cap on passes.
#include <gtest/gtest.h>

#include "image_recipe/src/image_recipe/marker_ops.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/image_recipe/transparent_op.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

using namespace testing_ops;

// The fixture only gives these tests their own suite name; everything they call on it comes from
// GpuSuite.
class FusionGpu : public testing_ops::GpuSuite {};

// A plain fake is already at a fixed point. run_fuse calls its fuse once, gets the same hash back
// and stops. The cache's equivalence count is read before and after, which shows that a pass
// leaving the hash unchanged records nothing.
TEST_F(FusionGpu, AFusedRecipeTakesOnePassAndRecordsNothing) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe recipe = fake(FakeOp(probe, 1, box(0, 0, 4, 4)));
  // The counts are taken before fusing, so any equivalence added by this run shows up as a
  // difference.
  auto before = rc.texture_cache().counts();
  auto fused = recipe.run_fuse(rc);
  ASSERT_TRUE(fused) << fused.error().message();
  EXPECT_EQ(fused->hash(), recipe.hash());
  EXPECT_EQ(probe->fuses, 1);
  EXPECT_EQ(rc.texture_cache().counts()->equivalences, before->equivalences);
}

// A passthrough over a colour representation marker over the fake. Fusing removes both wrappers
// and leaves the fake, which the assertions recognise by its Blend kind and its hash.
TEST_F(FusionGpu, MarkersVanishAndTeachTheCacheTheirEquivalence) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe inner = fake(FakeOp(probe, 2, box(0, 0, 4, 4)));
  ImageRecipe wrapped = ImageRecipe::make<PassthroughOp>(
      ImageRecipe::make<MarkColorRepresentationOp>(inner, ColorRepresentation::xyza()));
  auto fused = wrapped.run_fuse(rc);
  ASSERT_TRUE(fused) << fused.error().message();
  EXPECT_EQ(fused->kind(), ImageRecipeKind::Blend);
  EXPECT_EQ(fused->hash(), inner.hash());
  // The fused result carries no node id.
  EXPECT_FALSE(fused->node_id().has_value());
  EXPECT_EQ(probe->fuses, 2) << "one pass that changes the hash, one that leaves it";

  // What the fused recipe leaves in the cache is found under the wrapper's hash.
  auto result = TiledTexture::transparent(context());
  ASSERT_TRUE(result);
  const UniqueId id = result->texture()->id();
  // The id is read before the move, because the cache takes the tiled texture and result is left
  // moved from.
  ASSERT_TRUE(rc.texture_cache().mark_texture_result(inner.hash(), std::move(*result)));
  auto found = rc.texture_cache().get_tiled_texture(context(), wrapped.hash());
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->texture()->id(), id);
}

// With the output-space flag set and a texture already stored under the recipe's own hash, fuse
// returns a TextureRootOp holding that texture and never calls the fake's fuse, so fuses stays 0.
// The new root reports the sRGB profile.
TEST_F(FusionGpu, CachedOutputSpaceRecipeBecomesATextureRootWithoutFusingIt) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe cached = fake(FakeOp(probe, 3, box(0, 0, 4, 4)).with_output_space(true));
  auto texture = TiledTexture::transparent(context());
  ASSERT_TRUE(texture);
  const UniqueId id = texture->texture()->id();
  ASSERT_TRUE(rc.texture_cache().mark_texture_result(cached.hash(), std::move(*texture)));

  // This calls fuse, not run_fuse as the other tests do.
  auto fused = cached.fuse(rc);
  ASSERT_TRUE(fused) << fused.error().message();
  EXPECT_EQ(probe->fuses, 0);
  const auto* root = fused->op_as<TextureRootOp>();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(std::holds_alternative<TiledTexture>(root->texture()));
  EXPECT_EQ(std::get<TiledTexture>(root->texture()).texture()->id(), id);
  auto representation = fused->color_representation();
  ASSERT_TRUE(representation);
  EXPECT_EQ(representation->profile().index(), ColorRepresentation::srgb().profile().index());
}

// Same cached entry as the previous test, but the fake lacks with_output_space. The result stays
// the fake (kind Blend), and its fuse runs once as if nothing were cached.
TEST_F(FusionGpu, WithoutTheFlagTheCacheIsNotConsulted) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe recipe = fake(FakeOp(probe, 4, box(0, 0, 4, 4)));
  auto texture = TiledTexture::transparent(context());
  ASSERT_TRUE(texture);
  ASSERT_TRUE(rc.texture_cache().mark_texture_result(recipe.hash(), std::move(*texture)));
  auto fused = recipe.fuse(rc);
  ASSERT_TRUE(fused);
  EXPECT_EQ(fused->kind(), ImageRecipeKind::Blend);
  EXPECT_EQ(probe->fuses, 1);
}

// A chain of 16,383 nodes over a fake fuses as it did when fusion recursed once per node: the
// inversions cancel in pairs, the markers vanish, one inversion over the fake is left. The
// fusion runs with little stack, so recursion per node would crash it.
TEST_F(FusionGpu, ALongChainFusesInLittleStackToTheSameRecipe) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  const ImageRecipe base = fake(FakeOp(probe, 7, box(0, 0, 4, 4)));
  const ImageRecipe chain = long_chain(base, 16383);
  // The reference is fused on the normal stack from a chain of length 1. Equal hashes then show
  // that the long chain reduces to exactly the same recipe.
  auto one_inversion = long_chain(base, 1).run_fuse(rc);
  ASSERT_TRUE(one_inversion) << one_inversion.error().message();
  // 512 KiB of stack. An ASSERT inside the lambda returns only from the lambda, which
  // on_small_stack runs.
  on_small_stack(512 * 1024, [&] {
    auto fused = chain.run_fuse(rc);
    ASSERT_TRUE(fused) << fused.error().message();
    // ColorTransformerShader is the kind of the single inversion left over the fake.
    EXPECT_EQ(fused->kind(), ImageRecipeKind::ColorTransformerShader);
    EXPECT_EQ(fused->hash(), one_inversion->hash());
  });
}

// A never_settling fake returns something different on every pass. run_fuse gives up and reports
// InternalUnexpected with "fixed point" in its message.
TEST_F(FusionGpu, AFusionThatNeverSettlesStopsAtTheCap) {
  RenderContext rc = render_context();
  auto probe = std::make_shared<Probe>();
  ImageRecipe restless = fake(FakeOp(probe, 5, box(0, 0, 4, 4)).never_settling());
  auto fused = restless.run_fuse(rc);
  ASSERT_FALSE(fused);
  EXPECT_TRUE(fused.error().is<errors::InternalUnexpected>());
  EXPECT_NE(fused.error().message().find("fixed point"), std::string::npos)
      << fused.error().message();
  // The fuse count equals kMaxFusePasses exactly, so the loop neither stops early nor runs an
  // extra pass.
  EXPECT_EQ(probe->fuses, ImageRecipe::kMaxFusePasses);
}

// A colour root cannot be fused. Its error passes unchanged through a passthrough marker, so both
// cases must produce the same message word for word.
TEST_F(FusionGpu, ErrorsOfSourcesThatCannotBeRendered) {
  RenderContext rc = render_context();
  ImageRecipe color = ImageRecipe::make<ProfiledColorRoot>(
      ProfiledColor(ColorRepresentation::srgb(), {1, 1, 1, 1}));
  struct Case {
    const char* name;
    ImageRecipe recipe;
  };
  const Case cases[] = {
      {"colour root", color},
      {"colour root inside a marker", ImageRecipe::make<PassthroughOp>(color)},
  };
  for (const Case& c : cases) {
    auto fused = c.recipe.run_fuse(rc);
    ASSERT_FALSE(fused) << c.name;
    EXPECT_EQ(fused.error().message(),
              "Internal error: ProfiledColorRoot is not intended to be fused because it is not "
              "intended to be rendered.")
        << c.name;
  }
}

// The source fuses to the same hash while losing its node id. Because the hash still matches the
// recipe that had id 5, the node id cannot be part of the hash.
TEST_F(FusionGpu, SourcesRebuildThemselvesUnchanged) {
  RenderContext rc = render_context();
  ImageRecipe transparent = ImageRecipe::make<TransparentOp>().with_node_id(5);
  auto fused = transparent.run_fuse(rc);
  ASSERT_TRUE(fused);
  EXPECT_EQ(fused->hash(), transparent.hash());
  EXPECT_FALSE(fused->node_id().has_value());
}

}  // namespace
}  // namespace zanbrel
