// The rendered-texture cache on a real texture pool: lookups through chains of equivalences,
// textures in use or handed out again, cycles, clean-up and a poisoned lock.
#include "image_recipe/src/texture/texture_cache.hpp"

#include <gtest/gtest.h>

#include "kit/src/generated/error_variants.hpp"
#include "recipe_test_ops.hpp"

namespace zanbrel {
namespace {

TEST(ComputationReachesLiveCache, FollowsChainsAndStopsOnCycles) {
  const EquivalentHashes equivalences = {{1, 2}, {2, 3}, {4, 5}, {5, 4}, {6, 6}};
  const ComputationHashSet live = {3, 7};
  struct Case {
    uint64_t start;
    bool expected;
  };
  const Case cases[] = {
      {3, true},   // live itself
      {2, true},   // one step
      {1, true},   // two steps
      {4, false},  // a cycle without a live hash
      {6, false},  // a hash equivalent to itself
      {8, false},  // unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(computation_reaches_live_cache(c.start, equivalences, live), c.expected) << c.start;
  }
}

class TextureCacheGpu : public testing_ops::GpuSuite {
 protected:
  // A rendered result: a pooled 1 x 1 texture without tiles, under a distinctive transform.
  TiledTexture result(float tag = 0.0f) const {
    auto made = TiledTexture::transparent(context());
    EXPECT_TRUE(made.has_value());
    auto moved =
        made->clone_with_screen_to_texture_transform(context(), Transform2::translation(tag, 0));
    EXPECT_TRUE(moved.has_value());
    return std::move(*moved);
  }

  std::optional<TiledTexture> lookup(const TextureCache& cache, uint64_t hash) const {
    auto found = cache.get_tiled_texture(context(), hash);
    EXPECT_TRUE(found.has_value()) << found.error().message();
    return found ? std::move(*found) : std::nullopt;
  }

  // Takes the free texture of the transparent key out of the pool under a new id, as another
  // render asking for the same size would.
  TextureHandle hand_out_again() const {
    auto handle = context().get_texture_exact(
        TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 1, 1, 1});
    EXPECT_TRUE(handle.has_value());
    return std::move(*handle);
  }
};

TEST_F(TextureCacheGpu, MissWithoutEntryOrEquivalence) {
  TextureCache cache = TextureCache::create();
  EXPECT_FALSE(lookup(cache, 5).has_value());
}

TEST_F(TextureCacheGpu, ChainLeadsToAFreeTextureWhichIsLentOutOnce) {
  TextureCache cache = TextureCache::create();
  TiledTexture rendered = result(3.0f);
  const UniqueId id = rendered.texture()->id();
  ASSERT_TRUE(cache.mark_equivalent_computation_hash(1, 2));
  ASSERT_TRUE(cache.mark_equivalent_computation_hash(2, 3));
  ASSERT_TRUE(cache.mark_texture_result(3, std::move(rendered)));

  std::optional<TiledTexture> first = lookup(cache, 1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->texture()->id(), id);
  EXPECT_EQ(first->screen_to_texture_transform(), Transform2::translation(3.0f, 0));
  // While the first result holds the texture, a second lookup misses.
  EXPECT_FALSE(lookup(cache, 1).has_value());
  first.reset();
  std::optional<TiledTexture> again = lookup(cache, 1);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->texture()->id(), id);
}

TEST_F(TextureCacheGpu, CyclesMissAndAreCleanedAway) {
  TextureCache cache = TextureCache::create();
  ASSERT_TRUE(cache.mark_equivalent_computation_hash(1, 2));
  ASSERT_TRUE(cache.mark_equivalent_computation_hash(2, 1));
  EXPECT_FALSE(lookup(cache, 1).has_value());
  ASSERT_TRUE(cache.cleanup({}));
  EXPECT_EQ(*cache.counts(), (TextureCache::Counts{0, 0}));
}

TEST_F(TextureCacheGpu, AReclaimedTextureIsAMissUntilCleanupDropsItsEntry) {
  TextureCache cache = TextureCache::create();
  // Hash 10 has its own entry and an equivalence to 20, which has a live entry of its own on a
  // texture of another size, so handing out the 1 x 1 texture does not touch it.
  TiledTexture own = result();
  const UniqueId own_id = own.texture()->id();
  auto other_handle = context().get_texture_exact(
      TextureKey{TextureKind::render(1), gpu::TextureFormat::RGBA16Float, 2, 2, 1});
  ASSERT_TRUE(other_handle.has_value());
  auto other = TiledTexture::new_for_raster_image(
      context(), std::make_shared<const TextureHandle>(std::move(*other_handle)),
      Transform2::identity());
  ASSERT_TRUE(other.has_value());
  const UniqueId other_id = other->texture()->id();
  ASSERT_TRUE(cache.mark_texture_result(10, std::move(own)));
  ASSERT_TRUE(cache.mark_texture_result(20, std::move(*other)));
  ASSERT_TRUE(cache.mark_equivalent_computation_hash(10, 20));

  TextureHandle taken = hand_out_again();
  EXPECT_NE(taken.id(), own_id);
  EXPECT_FALSE(lookup(cache, 10).has_value())
      << "a dead entry must not fall through to its equivalence";

  auto reclaimed = context().consume_texture_pool_reclaimed_textures();
  ASSERT_TRUE(reclaimed.has_value());
  EXPECT_TRUE(reclaimed->contains(own_id));
  ASSERT_TRUE(cache.cleanup(*reclaimed));
  EXPECT_EQ(*cache.counts(), (TextureCache::Counts{1, 1}));
  std::optional<TiledTexture> followed = lookup(cache, 10);
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->texture()->id(), other_id);
}

TEST_F(TextureCacheGpu, MarkingTwiceKeepsTheSecondEntry) {
  TextureCache cache = TextureCache::create();
  ASSERT_TRUE(cache.mark_texture_result(1, result(1.0f)));
  ASSERT_TRUE(cache.mark_texture_result(1, result(2.0f)));
  EXPECT_EQ(*cache.counts(), (TextureCache::Counts{1, 0}));
  std::optional<TiledTexture> found = lookup(cache, 1);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->screen_to_texture_transform(), Transform2::translation(2.0f, 0));
}

TEST_F(TextureCacheGpu, CleanupKeepsOnlyEquivalencesThatReachAnEntry) {
  TextureCache cache = TextureCache::create();
  ASSERT_TRUE(cache.mark_texture_result(3, result()));
  // Kept: 1 -> 2 -> 3 reaches the entry. Dropped: 4 -> 5 ends without one; 6 -> 6 is a cycle.
  for (auto [from, to] : {std::pair<uint64_t, uint64_t>{1, 2}, {2, 3}, {4, 5}, {6, 6}}) {
    ASSERT_TRUE(cache.mark_equivalent_computation_hash(from, to));
  }
  ASSERT_TRUE(cache.cleanup({}));
  EXPECT_EQ(*cache.counts(), (TextureCache::Counts{1, 2}));
  EXPECT_TRUE(lookup(cache, 1).has_value());

  TextureCache without_entries = TextureCache::create();
  ASSERT_TRUE(without_entries.mark_equivalent_computation_hash(1, 2));
  ASSERT_TRUE(without_entries.cleanup({}));
  EXPECT_EQ(*without_entries.counts(), (TextureCache::Counts{0, 0}));
}

TEST_F(TextureCacheGpu, PoisonedLockFailsEveryOperation) {
  TextureCache cache = TextureCache::create();
  cache.poison_for_testing();
  EXPECT_TRUE(cache.get_tiled_texture(context(), 1).error().is<errors::LockFailed>());
  EXPECT_TRUE(cache.mark_texture_result(1, result()).error().is<errors::LockFailed>());
  EXPECT_TRUE(cache.mark_equivalent_computation_hash(1, 2).error().is<errors::LockFailed>());
  EXPECT_TRUE(cache.cleanup({}).error().is<errors::LockFailed>());
}

}  // namespace
}  // namespace zanbrel
