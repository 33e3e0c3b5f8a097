#include "kit/src/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Advances the cache's tick until it reads `tick` (the cache starts at 0).
void tick_to(Cache& cache, uint64_t& now, uint64_t tick) {
  for (; now < tick; ++now) ASSERT_TRUE(cache.execution_tick().has_value());
}

// The cache keeps the only strong reference, so a weak one tells whether the entry is still held
// without looking it up (a look-up would refresh it).
struct Watched {
  u128 key;
  std::weak_ptr<int> weak;
};

Watched store(Cache& cache, u128 key, CacheLifetime lifetime) {
  auto value = std::make_shared<int>(static_cast<int>(key));
  EXPECT_TRUE(cache.insert(key, value, lifetime).has_value());
  return {key, value};
}

TEST(CacheTest, EntriesExpireOneTickAfterTheirLifetimeSinceTheLastStamp) {
  struct Case {
    CacheLifetime lifetime;
    uint64_t ticks;
  };
  for (Case c : {Case{CacheLifetime::Short, 10}, Case{CacheLifetime::Medium, 100},
                 Case{CacheLifetime::Long, 1000}}) {
    Cache cache = Cache::create();
    uint64_t now = 0;
    tick_to(cache, now, 5);
    Watched entry = store(cache, 1, c.lifetime);
    tick_to(cache, now, 5 + c.ticks);
    EXPECT_FALSE(entry.weak.expired()) << c.ticks;
    tick_to(cache, now, 6 + c.ticks);
    EXPECT_TRUE(entry.weak.expired()) << c.ticks;
  }
}

TEST(CacheTest, LookUpRestampsAndStaleNotesDoNothing) {
  Cache cache = Cache::create();
  uint64_t now = 0;
  tick_to(cache, now, 5);
  Watched entry = store(cache, 1, CacheLifetime::Medium);
  tick_to(cache, now, 50);
  // Three look-ups in one tick; one of them of the wrong type, which answers nothing but still
  // counts as use.
  for (int i = 0; i < 2; ++i) {
    auto hit = cache.get<int>(1);
    ASSERT_TRUE(hit.has_value());
    ASSERT_NE(*hit, nullptr);
    EXPECT_EQ(**hit, 1);
  }
  auto wrong = cache.get<std::string>(1);
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(*wrong, nullptr);

  tick_to(cache, now, 106);  // the note from tick 5 comes due and is stale
  EXPECT_FALSE(entry.weak.expired());
  tick_to(cache, now, 150);
  EXPECT_FALSE(entry.weak.expired());
  tick_to(cache, now, 151);
  EXPECT_TRUE(entry.weak.expired());

  // A refresh through a wrong-type look-up alone also keeps the entry.
  Watched other = store(cache, 2, CacheLifetime::Short);
  tick_to(cache, now, 160);
  ASSERT_TRUE(cache.get<double>(2).has_value());
  tick_to(cache, now, 170);
  EXPECT_FALSE(other.weak.expired());
  tick_to(cache, now, 171);
  EXPECT_TRUE(other.weak.expired());
}

TEST(CacheTest, ReplacingKeepsHandedOutValuesAndRestartsTheLifetime) {
  Cache cache = Cache::create();
  uint64_t now = 0;
  auto old_value = std::make_shared<int>(1);
  ASSERT_TRUE(cache.insert(7, old_value, CacheLifetime::Short).has_value());
  tick_to(cache, now, 8);
  Watched fresh = store(cache, 7, CacheLifetime::Short);
  EXPECT_EQ(old_value.use_count(), 1);  // the cache let go of it
  EXPECT_EQ(*old_value, 1);
  tick_to(cache, now, 11);  // the first note is due but stale
  EXPECT_FALSE(fresh.weak.expired());
  tick_to(cache, now, 19);
  EXPECT_TRUE(fresh.weak.expired());

  auto absent = cache.get<int>(7);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, nullptr);
}

TEST(CacheTest, ForeverEntriesSurviveAndCopiesShareTheCache) {
  Cache cache = Cache::create();
  Cache copy = cache;
  uint64_t now = 0;
  Watched forever = store(copy, 3, CacheLifetime::Forever);
  tick_to(cache, now, 5000);
  EXPECT_FALSE(forever.weak.expired());
  auto found = cache.get<int>(3);
  ASSERT_TRUE(found.has_value());
  EXPECT_NE(*found, nullptr);
}

// A value whose destructor reaches the cache again must not deadlock on eviction.
TEST(CacheTest, EvictedValuesAreReleasedOutsideTheLock) {
  struct UsesCacheOnRelease {
    explicit UsesCacheOnRelease(Cache c) : cache(std::move(c)) {}
    ~UsesCacheOnRelease() {
      EXPECT_TRUE(cache.insert(99, std::make_shared<int>(0), CacheLifetime::Forever).has_value());
    }
    Cache cache;
  };
  Cache cache = Cache::create();
  uint64_t now = 0;
  ASSERT_TRUE(cache.insert(1, std::make_shared<UsesCacheOnRelease>(cache), CacheLifetime::Short)
                  .has_value());
  auto before = cache.get<int>(99);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, nullptr);
  tick_to(cache, now, 11);
  auto reinserted = cache.get<int>(99);
  ASSERT_TRUE(reinserted.has_value());
  EXPECT_NE(*reinserted, nullptr);
}

TEST(CacheTest, ConcurrentUseKeepsEveryOperationWorking) {
  Cache cache = Cache::create();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &failures, t] {
      for (int i = 0; i < 2000; ++i) {
        u128 key = static_cast<u128>(i % 64);
        bool ok =
            (i % 3 == 0)
                ? cache.insert(key, std::make_shared<int>(t), CacheLifetime::Short).has_value()
            : (i % 3 == 1) ? cache.get<int>(key).has_value()
                           : (t != 0 || cache.execution_tick().has_value());
        if (!ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(CacheTest, PoisonedLockFailsEveryOperationAndDropsTheOfferedValue) {
  Cache cache = Cache::create();
  auto value = std::make_shared<int>(1);
  ASSERT_TRUE(cache.insert(1, value, CacheLifetime::Forever).has_value());
  cache.poison_for_testing();

  auto offered = std::make_shared<int>(2);
  std::weak_ptr<int> offered_weak = offered;
  Result<void> inserted = cache.insert(2, std::move(offered), CacheLifetime::Short);
  ASSERT_FALSE(inserted.has_value());
  EXPECT_TRUE(inserted.error().is<errors::LockFailed>());
  EXPECT_TRUE(offered_weak.expired());

  auto got = cache.get<int>(1);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is<errors::LockFailed>());
  auto ticked = cache.execution_tick();
  ASSERT_FALSE(ticked.has_value());
  EXPECT_TRUE(ticked.error().is<errors::LockFailed>());
}

// A device replacement empties the cache and closes it to values of the generations before,
// whoever still finishes one afterwards; values of later generations and values that hold no
// device objects go on being stored.
TEST(CacheTest, ClearingForANewGenerationRefusesValuesOfTheEarlierOnes) {
  Cache cache = Cache::create();
  std::vector<Watched> before;
  before.push_back(store(cache, 1, CacheLifetime::Forever));
  auto tagged = std::make_shared<int>(2);
  before.push_back({2, tagged});
  auto stored = cache.insert_made_on(0, 2, std::move(tagged), CacheLifetime::Short);
  ASSERT_TRUE(stored.has_value() && *stored);

  ASSERT_TRUE(cache.clear_generations_before(2).has_value());
  for (const Watched& entry : before) EXPECT_TRUE(entry.weak.expired()) << uint64_t(entry.key);

  struct Case {
    uint64_t generation;
    bool stored;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
    const u128 key = 10 + c.generation;
    auto value = std::make_shared<int>(int(c.generation));
    std::weak_ptr<int> weak = value;
    auto inserted =
        cache.insert_made_on(c.generation, key, std::move(value), CacheLifetime::Medium);
    ASSERT_TRUE(inserted.has_value());
    EXPECT_EQ(*inserted, c.stored) << c.generation;
    EXPECT_EQ(*cache.get<int>(key) != nullptr, c.stored) << c.generation;
    EXPECT_EQ(weak.expired(), !c.stored) << c.generation;
  }
  Watched untagged = store(cache, 20, CacheLifetime::Medium);
  EXPECT_FALSE(untagged.weak.expired());

  // A late clear for an older generation empties the cache but does not reopen it.
  ASSERT_TRUE(cache.clear_generations_before(1).has_value());
  auto refused = cache.insert_made_on(1, 30, std::make_shared<int>(1), CacheLifetime::Medium);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);
}

}  // namespace
}  // namespace zanbrel
