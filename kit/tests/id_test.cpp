/*
 * Tests UniqueId::create, which draws from one process-wide counter starting at 1. Ids made
 * concurrently from several threads never repeat and keep a zero high half. An id hashes as its
 * u128 written as two u64 values, low half first. Also checks the text shape of random_uuid_v4 and
 * that two calls differ.
 */
#include "kit/src/id.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/src/hasher.hpp"
#include "kit/src/uuid.hpp"

namespace zanbrel {
namespace {

// The counter is process-wide, so the first id is checked in a fresh copy of this process.
TEST(UniqueIdTest, FirstIdOfAProcessIsOne) {
  // The threadsafe death-test style re-runs the test binary for the child, so the counter there
  // starts fresh even when other tests in this process have already created ids.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UniqueId first = UniqueId::create();
        UniqueId second = UniqueId::create();
        bool ok = first._internal == 1 && second._internal == 2 &&
                  first.debug() == "UniqueId { _internal: 1 }";
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// 4 threads create 1000 ids each; a set of all 4000 ids must hold 4000 entries, so no id repeats
// across threads.
TEST(UniqueIdTest, IdsFromManyThreadsAreDistinctAndHashAsSixteenBytes) {
  std::vector<std::vector<UniqueId>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 1000; ++i) ids.push_back(UniqueId::create());
    });
  }
  for (auto& t : threads) t.join();
  std::set<u128> seen;
  for (auto& ids : per_thread) {
    for (UniqueId id : ids) {
      EXPECT_EQ(high_half(id._internal), 0u);
      seen.insert(id._internal);
    }
  }
  EXPECT_EQ(seen.size(), 4000u);

  // High half 0 and low half 7, so the hash must equal writing 7 and then 0.
  UniqueId id{make_u128(0, 7)};
  Hasher a, b;
  id.hash(a);
  b.write_u64(7);
  b.write_u64(0);
  EXPECT_EQ(a.digest128(), b.digest128());
}

TEST(UuidTest, VersionFourLowerCaseAndFresh) {
  auto a = random_uuid_v4();
  auto b = random_uuid_v4();
  ASSERT_TRUE(a.has_value() && b.has_value());
  // xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx in lower-case hex, Y one of 8, 9, a, b.
  const std::string& text = *a;
  ASSERT_EQ(text.size(), 36u) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f');
    EXPECT_TRUE(dash ? text[i] == '-' : hex) << text;
  }
  EXPECT_EQ(text[14], '4') << text;
  // Index 19 holds the variant digit; only 8, 9, a and b are allowed there.
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace zanbrel
