/*
 * Tests PipelineCache, which keys pipelines by the string that a PipelineCacheKeyable returns. On
 * a miss it runs the given builder once and stores the result as a shared pointer. Copies of the
 * cache share entries, so a hit in any copy returns the same object. A builder error is returned
 * and not stored, so the next call builds again. Once the lock is poisoned, both hits and misses
 * fail with LockFailed.
 */
#include "kit/src/pipeline_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

struct FakePipeline {
  std::string built_from;
};

// The cache key is exactly this text, so two TextKeys with equal text name the same entry.
struct TextKey final : PipelineCacheKeyable {
  explicit TextKey(std::string text) : text(std::move(text)) {}
  std::string pipeline_cache_key() const override { return text; }
  std::string text;
};

TEST(PipelineCacheTest, BuildsOncePerKeyAndCopiesShareEntries) {
  auto cache = PipelineCache<FakePipeline>::create();
  auto copy = cache;
  int builds = 0;
  // build(tag) makes a builder that counts its calls and records its tag, so the test can tell
  // which builder produced a cached pipeline.
  auto build = [&builds](std::string tag) {
    return [&builds, tag]() -> Result<FakePipeline> {
      ++builds;
      return FakePipeline{tag};
    };
  };
  auto first = cache.get_or_create(TextKey("blend_a"), build("first"));
  auto again = copy.get_or_create(TextKey("blend_a"), build("second"));
  auto other = cache.get_or_create(TextKey("blend_b"), build("third"));
  ASSERT_TRUE(first.has_value() && again.has_value() && other.has_value());
  // Only "first" and "third" run: the copy's lookup of blend_a hits the entry made through cache,
  // so the "second" builder never runs.
  EXPECT_EQ(builds, 2);
  // Both calls hand back the same shared object, not equal copies of it.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ((*again)->built_from, "first");
  EXPECT_EQ((*other)->built_from, "third");
}

TEST(PipelineCacheTest, BuilderErrorsAreReturnedAndNotStored) {
  auto cache = PipelineCache<FakePipeline>::create();
  auto failed = cache.get_or_create(TextKey("k"), []() -> Result<FakePipeline> {
    return fail(errors::WgslParseError{"shader", "bad"});
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<errors::WgslParseError>());
  bool rebuilt = false;
  auto retried = cache.get_or_create(TextKey("k"), [&]() -> Result<FakePipeline> {
    rebuilt = true;
    return FakePipeline{"ok"};
  });
  ASSERT_TRUE(retried.has_value());
  // The failed build left no entry, so the retry runs its builder.
  EXPECT_TRUE(rebuilt);
}

TEST(PipelineCacheTest, PoisonedLockFailsHitsAndMisses) {
  auto cache = PipelineCache<FakePipeline>::create();
  auto build = []() -> Result<FakePipeline> { return FakePipeline{"x"}; };
  // An entry is stored first, so after poisoning the loop covers both the hit ("present") and the
  // miss ("absent") path.
  ASSERT_TRUE(cache.get_or_create(TextKey("present"), build).has_value());
  cache.poison_for_testing();
  for (const char* key : {"present", "absent"}) {
    auto result = cache.get_or_create(TextKey(key), build);
    ASSERT_FALSE(result.has_value()) << key;
    EXPECT_TRUE(result.error().is<errors::LockFailed>()) << key;
  }
}

}  // namespace
}  // namespace zanbrel
