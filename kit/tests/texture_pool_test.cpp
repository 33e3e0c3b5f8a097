/*
 * Tests BasicTexturePool against a fake device that logs every creation request and numbers each
 * texture by its creation order. A test can therefore tell reuse, where the serial repeats, from
 * creation, where created() grows. A handle gives its texture back to the pool's free lists when
 * it is destroyed, which is why many tests open a scope to release a texture before the next
 * request. The tests cover rounding for bigger-than requests, the device size limit,
 * last-in-first-out free lists, lookup by id and reclaim reports, byte-budget eviction and a
 * poisoned pool.
 */
#include "kit/src/texture_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// These values only need to differ for keys to compare; render_key uses Rgba16Float and the kind
// test uses Rgba8.
enum class FakeFormat { Rgba8, Rgba16Float };

// Records every texture it is asked for; a texture is the index of its creation.
struct FakeDevice {
  using Format = FakeFormat;
  struct Texture {
    // -1 marks a texture that create_texture did not make.
    int serial = -1;
  };

  // The limit is a plain field, so a test can lower it after textures already exist.
  uint32_t max_texture_dimension_2d() const { return limit; }
  // One byte per texel and layer keeps the budgets below easy to read.
  uint64_t texture_bytes(const TextureRequest<Format>& request) const {
    // Widening to 64 bits before multiplying keeps large sizes from wrapping; for example, 16 x 16
    // x 1 gives the 256 bytes the budget test counts on.
    return uint64_t{request.width} * request.height * request.layers;
  }
  Result<Texture> create_texture(const TextureRequest<Format>& request) const {
    // The log sits behind a shared_ptr, so this const method can still append to it.
    created->push_back(request);
    // The serial is the request's index in the log, so the first texture has serial 0.
    return Texture{static_cast<int>(created->size()) - 1};
  }

  uint32_t limit = 8192;
  std::shared_ptr<std::vector<TextureRequest<Format>>> created =
      std::make_shared<std::vector<TextureRequest<Format>>>();
};

using Pool = BasicTexturePool<FakeDevice>;
using Key = Pool::Key;

Key render_key(uint32_t width, uint32_t height, uint32_t layers = 1) {
  return Key{TextureKind::render(1), FakeFormat::Rgba16Float, width, height, layers};
}

class TexturePoolTest : public testing::Test {
 protected:
  // Each helper records a failed expectation but still unwraps; the handle it returns keeps the
  // texture off the free list until the handle is destroyed.
  Pool::Handle bigger(uint32_t width, uint32_t height) {
    auto handle = pool_.get_texture_bigger_than(render_key(width, height), device_);
    EXPECT_TRUE(handle.has_value());
    return std::move(*handle);
  }
  Pool::Handle exact(const Key& key) {
    auto handle = pool_.get_texture_exact(key, device_);
    EXPECT_TRUE(handle.has_value());
    return std::move(*handle);
  }
  // The number of create_texture calls so far, which counts every request not served from a free
  // list.
  size_t created() const { return device_.created->size(); }

  FakeDevice device_;
  Pool pool_ = Pool::create();
};

TEST_F(TexturePoolTest, BiggerThanRoundsNewTexturesAndReusesWithin256) {
  int first_serial;
  {
    // Each side is rounded up to a multiple of 256: 300 becomes 512 and 200 becomes 256.
    Pool::Handle first = bigger(300, 200);
    EXPECT_EQ(first.key().width, 512u);
    EXPECT_EQ(first.key().height, 256u);
    first_serial = first.texture().serial;
    const auto& request = device_.created->back();
    EXPECT_EQ(request.width, 512u);
    EXPECT_EQ(request.height, 256u);
    EXPECT_EQ(request.layers, 1u);
    EXPECT_EQ(request.usage, 23u);
    EXPECT_EQ(std::string(request.label), "texture pool render");
  }
  {
    // 400 x 250 fits the free 512 x 256 with 112 and 6 to spare, both within 256, so the texture
    // is reused.
    Pool::Handle reused = bigger(400, 250);
    EXPECT_EQ(reused.texture().serial, first_serial);
    EXPECT_EQ(reused.key().width, 512u);
    EXPECT_EQ(created(), 1u);
  }
  Pool::Handle small = bigger(200, 200);  // 512 is more than 256 above 200
  // 200 rounds up to 256, so a new 256 x 256 texture is made.
  EXPECT_EQ(small.key().width, 256u);
  EXPECT_EQ(small.key().height, 256u);
  EXPECT_EQ(created(), 2u);

  // Other layer counts or formats never match; exact never rounds.
  Pool::Handle layered =
      std::move(*pool_.get_texture_bigger_than(render_key(400, 250, 2), device_));
  // The free 512 x 256 does not match an exact 300 x 200 key, so this creates a texture.
  Pool::Handle exactly = exact(render_key(300, 200));
  EXPECT_EQ(layered.key().layers, 2u);
  EXPECT_EQ(exactly.key().width, 300u);
  EXPECT_EQ(exactly.key().height, 200u);
  // The four creations are 512 x 256, 256 x 256, the two-layer texture and the exact one.
  EXPECT_EQ(created(), 4u);
}

TEST_F(TexturePoolTest, SmallestFittingFreeTextureIsChosen) {
  { Pool::Handle wide = bigger(700, 256); }  // 768 x 256
  { Pool::Handle snug = bigger(512, 256); }  // 512 x 256
  // Both released textures fit 500 x 200; the 512-wide one is the smaller, so no new texture is
  // made.
  Pool::Handle chosen = bigger(500, 200);
  EXPECT_EQ(chosen.key().width, 512u);
  EXPECT_EQ(created(), 2u);
}

TEST_F(TexturePoolTest, SizesAreCheckedAgainstTheDeviceLimit) {
  // 8000 rounds to 8192, which equals the limit and is allowed; 100 rounds to 256.
  Pool::Handle capped = bigger(8000, 100);
  EXPECT_EQ(capped.key().width, 8192u);
  EXPECT_EQ(capped.key().height, 256u);

  for (bool round_up : {false, true}) {
    // 8193 is over the limit before any rounding, so both lookup paths give the same error.
    Key key = render_key(8193, 100);
    auto too_large = round_up ? pool_.get_texture_bigger_than(key, device_)
                              : pool_.get_texture_exact(key, device_);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(
        too_large.error().message(),
        "Texture too large: max_dimension: 8192, requested_width: 8193, requested_height: 100");
  }

  // A free texture that matches is handed out without the check.
  { Pool::Handle big = exact(render_key(4000, 4000)); }
  // The 4000 x 4000 texture is already free, so the exact request takes it even though it is now
  // over the new limit.
  device_.limit = 2048;
  EXPECT_EQ(exact(render_key(4000, 4000)).key().width, 4000u);
}

// An estimate asks the pool's sizing before a render; it must name the texture the pool then
// creates and the bytes that texture takes.
TEST_F(TexturePoolTest, SizingNamesTheTextureANewRequestTakes) {
  struct Case {
    const char* name;
    Key requested;
    TextureFit fit;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"a tiny request rounded up", render_key(3, 3), TextureFit::BiggerThan, 256, 256},
      {"a multiple of 256 kept", render_key(512, 256, 2), TextureFit::BiggerThan, 512, 256},
      {"rounding capped at the limit", render_key(8000, 100), TextureFit::BiggerThan, 8192, 256},
      {"an exact request", render_key(3, 5, 2), TextureFit::Exact, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // pooled_texture_key predicts the key a request would get without creating anything.
    const Key sized = Pool::pooled_texture_key(c.requested, c.fit, device_);
    EXPECT_EQ(sized.width, c.width);
    EXPECT_EQ(sized.height, c.height);
    EXPECT_EQ(sized.layers, c.requested.layers);
    // A new pool for each case guarantees that the request below creates a texture instead of
    // reusing one.
    Pool fresh = Pool::create();
    auto made = c.fit == TextureFit::Exact ? fresh.get_texture_exact(c.requested, device_)
                                           : fresh.get_texture_bigger_than(c.requested, device_);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->key(), sized);
    EXPECT_EQ(made->bytes(), Pool::pooled_texture_bytes(c.requested, c.fit, device_));
    // With the fake's one byte per texel, 512 x 256 x 2 gives 262144 bytes.
    EXPECT_EQ(made->bytes(), uint64_t{c.width} * c.height * c.requested.layers);
  }
}
TEST_F(TexturePoolTest, FreeListsAreLastInFirstOut) {
  Key key = render_key(64, 64);
  // a is released before b, so b sits on top of the free list and comes back first.
  Pool::Handle a = exact(key);
  Pool::Handle b = exact(key);
  int a_serial = a.texture().serial;
  int b_serial = b.texture().serial;
  { Pool::Handle drop_a = std::move(a); }
  { Pool::Handle drop_b = std::move(b); }
  EXPECT_EQ(exact(key).texture().serial, b_serial);  // and back again at the end
  Pool::Handle first = exact(key);
  Pool::Handle second = exact(key);
  EXPECT_EQ(first.texture().serial, b_serial);
  EXPECT_EQ(second.texture().serial, a_serial);
}

// For storage textures the sample count does not separate keys; for render textures it does, and
// render and attachment kinds never share.
TEST_F(TexturePoolTest, KindsAndSampleCountsSeparateKeysExceptForStorage) {
  struct Case {
    const char* what;
    TextureKind first;
    TextureKind second;
    bool shared;
  };
  const Case cases[] = {
      {"storage", TextureKind(TextureKindType::Storage, 1),
       TextureKind(TextureKindType::Storage, 4), true},
      {"render samples", TextureKind::render(1), TextureKind::render(4), false},
      {"render vs attachment", TextureKind::render(4),
       TextureKind::multisample_render_attachment(4), false},
  };
  for (const Case& c : cases) {
    Pool pool = Pool::create();
    int serial;
    {
      // The first handle is released at the end of this scope, so the second request can reuse it
      // if the keys match.
      auto first = pool.get_texture_exact(Key{c.first, FakeFormat::Rgba8, 32, 32, 1}, device_);
      serial = first->texture().serial;
    }
    auto second = pool.get_texture_exact(Key{c.second, FakeFormat::Rgba8, 32, 32, 1}, device_);
    EXPECT_EQ(second->texture().serial == serial, c.shared) << c.what;
  }
  // device_ is shared across the cases, so entry 0 is the first request of the storage case.
  const auto& storage_request = (*device_.created)[0];
  EXPECT_EQ(storage_request.sample_count, 1u);
  EXPECT_EQ(storage_request.usage, 15u);
  EXPECT_EQ(std::string(storage_request.label), "texture pool storage");
  // The last entry is the attachment request of the final case.
  const auto& attachment_request = device_.created->back();
  EXPECT_EQ(attachment_request.sample_count, 4u);
  EXPECT_EQ(attachment_request.usage, 16u);
  EXPECT_EQ(std::string(attachment_request.label), "texture pool multisample render attachment");
}

TEST_F(TexturePoolTest, IdsAreFreshPerHandOutAndReclaimedWhenTakenByOthers) {
  Key key = render_key(128, 128);
  UniqueId released_id;
  int serial;
  {
    Pool::Handle handle = exact(key);
    released_id = handle.id();
    serial = handle.texture().serial;
  }
  // Taken back by id: same texture, same id, nothing reclaimed.
  {
    auto by_id = pool_.get_texture_by_id(released_id);
    ASSERT_TRUE(by_id.has_value() && by_id->has_value());
    EXPECT_EQ((*by_id)->id(), released_id);
    EXPECT_EQ((*by_id)->texture().serial, serial);
    // Taking a texture back by its own id keeps that id, so nothing is reported.
    EXPECT_TRUE(pool_.consume_reclaimed_textures()->empty());
  }
  // Taken by someone else: new id, the old one reclaimed once.
  Pool::Handle other = exact(key);
  EXPECT_EQ(other.texture().serial, serial);
  EXPECT_NE(other.id(), released_id);
  EXPECT_EQ(*pool_.consume_reclaimed_textures(), ReclaimedTextureIds{released_id});
  // Consuming empties the list, so a second call finds nothing.
  EXPECT_TRUE(pool_.consume_reclaimed_textures()->empty());
  auto gone = pool_.get_texture_by_id(released_id);
  ASSERT_TRUE(gone.has_value());
  // The outer value means the lock worked; the empty inner value means the id is no longer known.
  EXPECT_FALSE(gone->has_value());
}

TEST_F(TexturePoolTest, ByIdRemovesOnlyThatTextureFromItsList) {
  Key key = render_key(16, 16);
  Pool::Handle a = exact(key), b = exact(key), c = exact(key);
  UniqueId b_id = b.id();
  int a_serial = a.texture().serial, c_serial = c.texture().serial;
  { Pool::Handle drop = std::move(a); }
  { Pool::Handle drop = std::move(b); }
  { Pool::Handle drop = std::move(c); }
  // The free list held c, b, a from top to bottom; taking b out of the middle leaves c above a.
  auto taken = pool_.get_texture_by_id(b_id);
  ASSERT_TRUE(taken.has_value() && taken->has_value());
  Pool::Handle first = exact(key);
  Pool::Handle second = exact(key);
  EXPECT_EQ(first.texture().serial, c_serial);
  EXPECT_EQ(second.texture().serial, a_serial);
}

TEST_F(TexturePoolTest, FreeTexturesBeyondTheBudgetAreEvictedLeastRecentlyReleasedFirst) {
  const Key key = render_key(16, 16);  // 256 bytes
  // The budget is 768 bytes, which is exactly three 16 x 16 textures.
  Pool pool = Pool::create(3 * 256);
  auto take = [&] { return std::move(*pool.get_texture_exact(key, device_)); };
  auto free_bytes = [&] { return pool.usage()->free_bytes; };
  auto kept = [&](UniqueId id) {
    auto found = pool.get_texture_by_id(id);
    return found.has_value() && found->has_value();
  };
  // Textures in use are not counted, however many there are.
  std::vector<Pool::Handle> held;
  for (int i = 0; i < 4; ++i) held.push_back(take());
  EXPECT_EQ(free_bytes(), 0u);
  std::vector<UniqueId> ids;
  for (const Pool::Handle& h : held) ids.push_back(h.id());
  auto release = [&](UniqueId id) {
    std::erase_if(held, [id](const Pool::Handle& h) { return h.id() == id; });
  };
  for (int i : {0, 1, 2}) release(ids[i]);
  EXPECT_EQ(free_bytes(), 3u * 256);
  // Taken back and released again, the first becomes the most recent; the second is the oldest.
  {
    // Released again at the end of this scope, ids[0] becomes the newest; from oldest to newest
    // the order is now 1, 2, 0.
    auto again = pool.get_texture_by_id(ids[0]);
    ASSERT_TRUE(again.has_value() && again->has_value());
  }
  EXPECT_TRUE(pool.consume_reclaimed_textures()->empty());
  // Releasing ids[3] brings free bytes to 1024, over 768, so the oldest texture, ids[1], is
  // evicted.
  release(ids[3]);
  EXPECT_EQ(free_bytes(), 3u * 256);
  EXPECT_EQ(*pool.consume_reclaimed_textures(), ReclaimedTextureIds{ids[1]});
  EXPECT_FALSE(kept(ids[1]));

  // A texture larger than the whole budget is not kept at all, and pushes out everything else.
  { Pool::Handle big = std::move(*pool.get_texture_exact(render_key(64, 64), device_)); }
  EXPECT_EQ(free_bytes(), 0u);
  // The three free textures (ids 2, 0 and 3) plus the 4096-byte texture itself add up to the four
  // reclaimed ids.
  EXPECT_EQ(pool.consume_reclaimed_textures()->size(), 4u);
  const size_t before = created();
  // Nothing is free any more, so this request has to create a texture.
  Pool::Handle fresh = take();
  EXPECT_EQ(created(), before + 1);
}

TEST_F(TexturePoolTest, PoisonedPoolFailsGettersAndDropsReleasedTextures) {
  Key key = render_key(32, 32);
  Pool::Handle held = exact(key);
  { Pool::Handle freed = exact(key); }
  pool_.poison_for_testing();

  EXPECT_TRUE(pool_.get_texture_exact(key, device_).error().is<errors::LockFailed>());
  EXPECT_TRUE(pool_.get_texture_bigger_than(key, device_).error().is<errors::LockFailed>());
  EXPECT_TRUE(pool_.get_texture_by_id(held.id()).error().is<errors::LockFailed>());
  EXPECT_TRUE(pool_.consume_reclaimed_textures().error().is<errors::LockFailed>());
  // After poisoning, no request reaches the device, so the count stays at the two from before.
  EXPECT_EQ(created(), 2u);

  // Dropping a handle cannot return an error, so the failure is printed to stdout instead.
  testing::internal::CaptureStdout();
  { Pool::Handle drop = std::move(held); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "failed to lock pool. Cannot return texture.\n");
}

}  // namespace
}  // namespace zanbrel
