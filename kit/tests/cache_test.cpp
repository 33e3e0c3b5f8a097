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

// A value whose destructor reaches the cache again, storing under key 99.
struct UsesCacheOnRelease {
  explicit UsesCacheOnRelease(Cache c) : cache(std::move(c)) {}
  ~UsesCacheOnRelease() {
    EXPECT_TRUE(cache.insert(99, std::make_shared<int>(0), CacheLifetime::Forever).has_value());
  }
  Cache cache;
};

// Such a value must not deadlock on eviction.
TEST(CacheTest, EvictedValuesAreReleasedOutsideTheLock) {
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

// A value that says it holds `held` bytes; an entry of it counts those and the object itself.
struct Holding {
  uint64_t held = 0;
  uint64_t held_bytes() const { return held; }
};
// What an entry of a Holding of 1000 bytes counts.
constexpr uint64_t kEntry = sizeof(Holding) + 1000;

struct WatchedHolding {
  u128 key;
  std::weak_ptr<Holding> weak;
};

WatchedHolding hold(Cache& cache, u128 key, uint64_t held = 1000,
                    CacheLifetime lifetime = CacheLifetime::Medium) {
  auto value = std::make_shared<Holding>(Holding{held});
  EXPECT_TRUE(cache.insert(key, value, lifetime).has_value());
  return {key, value};
}

uint64_t bytes_of(const Cache& cache) {
  auto usage = cache.usage();
  EXPECT_TRUE(usage.has_value());
  return usage ? usage->bytes : 0;
}

TEST(CacheByteBudgetTest, BeyondTheBudgetTheLeastRecentlyUsedEntriesGo) {
  Cache cache = Cache::create(3 * kEntry);
  WatchedHolding a = hold(cache, 1);
  WatchedHolding b = hold(cache, 2);
  WatchedHolding c = hold(cache, 3);
  EXPECT_EQ(bytes_of(cache), 3 * kEntry);
  ASSERT_TRUE(cache.get<Holding>(1).has_value());  // a becomes the most recent

  WatchedHolding d = hold(cache, 4);
  EXPECT_FALSE(a.weak.expired());
  EXPECT_TRUE(b.weak.expired());
  EXPECT_FALSE(c.weak.expired());
  EXPECT_FALSE(d.weak.expired());
  EXPECT_EQ(bytes_of(cache), 3 * kEntry);

  // Forever entries are neither counted nor evicted, whatever they hold.
  WatchedHolding forever = hold(cache, 5, 100 * kEntry, CacheLifetime::Forever);
  EXPECT_EQ(bytes_of(cache), 3 * kEntry);
  EXPECT_FALSE(c.weak.expired());

  // A replacement counts its own bytes only, and is the most recent: c is the oldest now.
  WatchedHolding bigger = hold(cache, 4, 2 * kEntry - sizeof(Holding));
  EXPECT_TRUE(d.weak.expired());
  EXPECT_TRUE(c.weak.expired());
  EXPECT_FALSE(a.weak.expired());
  EXPECT_FALSE(bigger.weak.expired());
  EXPECT_FALSE(forever.weak.expired());
  EXPECT_EQ(bytes_of(cache), 3 * kEntry);
  auto evicted = cache.get<Holding>(3);
  ASSERT_TRUE(evicted.has_value());
  EXPECT_EQ(*evicted, nullptr);
}

// A value beyond the whole budget would evict everything and then itself: it is let go at once,
// and takes the place of any earlier value under its key, as a replacement does.
TEST(CacheByteBudgetTest, AValueLargerThanTheBudgetIsNotKept) {
  Cache cache = Cache::create(3 * kEntry);
  WatchedHolding kept = hold(cache, 1);
  WatchedHolding earlier = hold(cache, 2);
  auto large = std::make_shared<Holding>(Holding{3 * kEntry});
  auto accepted = cache.insert_made_on(0, 2, large, CacheLifetime::Medium);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_TRUE(*accepted);
  EXPECT_EQ(large.use_count(), 1);  // the caller's value is untouched
  EXPECT_TRUE(earlier.weak.expired());
  EXPECT_FALSE(kept.weak.expired());
  EXPECT_EQ(bytes_of(cache), kEntry);
  auto absent = cache.get<Holding>(2);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, nullptr);
}

// Counts as large as 64 bits hold: a value saying it holds more counts UINT64_MAX, and entries
// whose sum passes 64 bits still evict, where a total that wrapped would read as small.
TEST(CacheByteBudgetTest, CountsNearTheTopOf64BitsNeitherWrapNorStopEvicting) {
  Cache cache = Cache::create(UINT64_MAX);
  const uint64_t half = uint64_t{1} << 63;
  WatchedHolding first = hold(cache, 1, half);
  WatchedHolding second = hold(cache, 2, half);
  EXPECT_TRUE(first.weak.expired());
  EXPECT_FALSE(second.weak.expired());
  EXPECT_EQ(bytes_of(cache), sizeof(Holding) + half);

  WatchedHolding all = hold(cache, 3, UINT64_MAX);
  EXPECT_TRUE(second.weak.expired());
  EXPECT_FALSE(all.weak.expired());
  EXPECT_EQ(bytes_of(cache), UINT64_MAX);
  WatchedHolding next = hold(cache, 4, 0);
  EXPECT_TRUE(all.weak.expired());
  EXPECT_EQ(bytes_of(cache), sizeof(Holding));
}

// An entry the budget removed leaves its notes behind; they come due against an absent entry or
// one stored again since, whose own lifetime stands.
TEST(CacheByteBudgetTest, NotesOfEntriesEvictedByBytesAreStale) {
  Cache cache = Cache::create(kEntry);
  uint64_t now = 0;
  tick_to(cache, now, 5);
  WatchedHolding first = hold(cache, 1, 1000, CacheLifetime::Short);
  WatchedHolding second = hold(cache, 2, 1000, CacheLifetime::Short);
  EXPECT_TRUE(first.weak.expired());
  tick_to(cache, now, 8);
  WatchedHolding again = hold(cache, 1, 1000, CacheLifetime::Short);
  EXPECT_TRUE(second.weak.expired());
  tick_to(cache, now, 18);  // the notes of tick 5 came due at 16
  EXPECT_FALSE(again.weak.expired());
  EXPECT_EQ(bytes_of(cache), kEntry);
  tick_to(cache, now, 19);
  EXPECT_TRUE(again.weak.expired());
  EXPECT_EQ(bytes_of(cache), 0u);
}

// Whatever the budget lets go of may reach the cache again from its destructor.
TEST(CacheByteBudgetTest, ValuesLetGoByTheBudgetAreReleasedOutsideTheLock) {
  struct Case {
    const char* how;
    uint64_t budget;
    bool then_another;  // whether a second insert is what pushes the value out
  };
  const Case cases[] = {
      {"evicted for a newer entry", sizeof(UsesCacheOnRelease), true},
      {"too large to keep", sizeof(UsesCacheOnRelease) - 1, false},
  };
  for (const Case& c : cases) {
    Cache cache = Cache::create(c.budget);
    ASSERT_TRUE(cache.insert(1, std::make_shared<UsesCacheOnRelease>(cache), CacheLifetime::Short)
                    .has_value());
    if (c.then_another) {
      ASSERT_TRUE(cache.insert(2, std::make_shared<char>(0), CacheLifetime::Short).has_value());
    }
    auto reinserted = cache.get<int>(99);
    ASSERT_TRUE(reinserted.has_value()) << c.how;
    EXPECT_NE(*reinserted, nullptr) << c.how;
  }
}

TEST(CacheByteBudgetTest, ClearingForANewGenerationEmptiesTheCount) {
  Cache cache = Cache::create(3 * kEntry);
  WatchedHolding a = hold(cache, 1);
  WatchedHolding b = hold(cache, 2);
  ASSERT_TRUE(cache.clear_generations_before(1).has_value());
  EXPECT_EQ(bytes_of(cache), 0u);
  WatchedHolding fresh[] = {hold(cache, 3), hold(cache, 4), hold(cache, 5)};
  for (const WatchedHolding& entry : fresh) EXPECT_FALSE(entry.weak.expired());
  EXPECT_EQ(bytes_of(cache), 3 * kEntry);
}

}  // namespace
}  // namespace zanbrel
