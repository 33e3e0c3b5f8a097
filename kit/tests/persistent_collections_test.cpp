/*
 * Tests the immutable PersistentVector and PersistentHashMap. Each push_back, set, append or
 * insert returns a new collection, and every earlier copy stays readable and unchanged. The vector
 * is checked at sizes and indices around multiples of 32 and 32*32, where its stored shape
 * changes. It is also checked when built with from_range and then grown by pushes. The map is
 * compared with std::map under random inserts, with saved snapshots, and with a hash that makes
 * many keys collide.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "kit/src/collections/persistent_hash_map.hpp"
#include "kit/src/collections/persistent_vector.hpp"

namespace zanbrel {
namespace {

TEST(PersistentVectorTest, IndexesAcrossTrieLevels) {
  // Sizes around the tail and level boundaries: 32, 32*32 + 32 and 32^3 + 32.
  PersistentVector<int> v;
  const int n = 32 * 32 * 32 + 100;
  for (int i = 0; i < n; ++i) v = v.push_back(i);
  ASSERT_EQ(v.size(), static_cast<size_t>(n));
  // Pairs straddle 32, 1024 and 1056 (32*32 + 32), and 32768, with n - 1 as the last element.
  for (int i : {0, 31, 32, 33, 1023, 1024, 1055, 1056, 1057, 32767, 32768, 32799, n - 1}) {
    EXPECT_EQ(v[i], i) << i;
  }
  int expected = 0;
  for (int x : v) EXPECT_EQ(x, expected++);
  // get at index n, one past the end, returns null rather than failing.
  EXPECT_EQ(v.get(n), nullptr);
}

TEST(PersistentVectorTest, SetReplacesOneElementInACopyOnly) {
  // Indices in the trie (several levels deep) and in the tail.
  PersistentVector<int> v;
  const int n = 32 * 32 * 32 + 100;
  for (int i = 0; i < n; ++i) v = v.push_back(i);
  for (int i : {0, 31, 32, 1055, 32767, 32768, n - 1}) {
    // set returns a changed copy; checking the neighbours shows that only the one slot was
    // replaced, and v[i] shows the original kept its value.
    const PersistentVector<int> changed = v.set(i, -i - 1);
    EXPECT_EQ(changed[i], -i - 1) << i;
    EXPECT_EQ(v[i], i) << i;
    EXPECT_EQ(changed.size(), v.size());
    if (i > 0) {
      EXPECT_EQ(changed[i - 1], i - 1);
    }
    if (i + 1 < n) {
      EXPECT_EQ(changed[i + 1], i + 1);
    }
  }
  PersistentVector<std::string> small{"a"};
  EXPECT_EQ(small.set(0, "b")[0], "b");
  EXPECT_EQ(small[0], "a");
}

TEST(PersistentVectorTest, CopiesAreUnaffectedByLaterPushes) {
  PersistentVector<std::string> a{"a", "b"};
  PersistentVector<std::string> b = a.push_back("c");
  PersistentVector<std::string> c = a.push_back("d");
  EXPECT_EQ(a.to_vector(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(b.to_vector(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.to_vector(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(a.append(b).size(), 5u);
  EXPECT_EQ(a.append(b)[4], "c");

  // Branching from a full tail keeps both branches intact.
  PersistentVector<int> base;
  // 64 pushes end on a full group of 32, so left and right both grow from the same shared state
  // and must not overwrite each other's element 64.
  for (int i = 0; i < 64; ++i) base = base.push_back(i);
  auto left = base.push_back(-1);
  auto right = base.push_back(-2);
  EXPECT_EQ(left[64], -1);
  EXPECT_EQ(right[64], -2);
  EXPECT_EQ(left[63], 63);
}

TEST(PersistentVectorTest, ARangeBuildsTheShapePushesWouldLeave) {
  // Around the tail, leaf, root-growth and third-level boundaries.
  for (size_t n : {0, 1, 31, 32, 33, 64, 65, 1024, 1056, 1057, 1088, 32 * 32 * 32 + 32,
                   32 * 32 * 32 + 33, 32 * 32 * 33 + 40}) {
    SCOPED_TRACE(n);
    std::vector<int> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i);
    // from_range builds the vector in one step; the checks below must pass for it just as they do
    // for a vector built by pushes.
    const auto v = PersistentVector<int>::from_range(items.begin(), items.end());
    ASSERT_EQ(v.size(), n);
    ASSERT_EQ(v.to_vector(), items);
    // Growing it afterwards goes through the same paths as a pushed vector's.
    auto grown = v;
    // 1100 extra pushes cross more than 34 groups of 32 and, for the smaller n, the 1024 and 1056
    // boundaries, so any wrong internal shape left by from_range shows up as a wrong element.
    for (int extra = 0; extra < 1100; ++extra) grown = grown.push_back(-1 - extra);
    ASSERT_EQ(grown.size(), n + 1100);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(grown[i], static_cast<int>(i));
    for (size_t i = n; i < n + 1100; ++i) ASSERT_EQ(grown[i], -1 - static_cast<int>(i - n));
    // Growing the copy must leave v itself untouched.
    EXPECT_EQ(v.to_vector(), items);
  }
}

// A deliberately poor hash that forces deep paths and full collisions.
struct ModHash {
  // Only 7 distinct hashes exist, so 50 keys collide in groups of about 7, which tests the map's
  // handling of equal full hashes.
  uint64_t operator()(int k) const { return static_cast<uint64_t>(k % 7); }
};

TEST(PersistentHashMapTest, AgreesWithStdMapUnderRandomInserts) {
  std::mt19937 rng(1);
  PersistentHashMap<int, int> map;
  std::map<int, int> model;
  std::vector<PersistentHashMap<int, int>> snapshots;
  std::vector<std::map<int, int>> models;
  for (int i = 0; i < 5000; ++i) {
    int k = static_cast<int>(rng() % 2000), v = static_cast<int>(rng());
    map = map.insert(k, v);
    model[k] = v;
    // Snapshots are saved at i = 0, 1000, 2000, 3000 and 4000; later inserts must not change any
    // of them.
    if (i % 1000 == 0) {
      snapshots.push_back(map);
      models.push_back(model);
    }
  }
  EXPECT_EQ(map.size(), model.size());
  for (auto [k, v] : model) ASSERT_EQ(*map.find(k), v);
  // Keys are drawn from 0 to 1999, so 5000 is never present.
  EXPECT_EQ(map.find(5000), nullptr);
  for (size_t s = 0; s < snapshots.size(); ++s) {
    EXPECT_EQ(snapshots[s].size(), models[s].size());
    for (auto [k, v] : models[s]) ASSERT_EQ(*snapshots[s].find(k), v);
  }
  size_t visited = 0;
  // for_each must visit each key exactly once: every visited pair matches the model, and the visit
  // count equals the model's size.
  map.for_each([&](int k, int v) {
    EXPECT_EQ(model.at(k), v);
    ++visited;
  });
  EXPECT_EQ(visited, model.size());
}

TEST(PersistentHashMapTest, CollidingHashesKeepEveryKey) {
  PersistentHashMap<int, std::string, ModHash> map;
  for (int k = 0; k < 50; ++k) map = map.insert(k, std::to_string(k));
  // Inserting key 14 again replaces its value in place, so the size stays 50.
  map = map.insert(14, "fourteen");
  EXPECT_EQ(map.size(), 50u);
  for (int k = 0; k < 50; ++k) {
    ASSERT_NE(map.find(k), nullptr) << k;
    EXPECT_EQ(*map.find(k), k == 14 ? "fourteen" : std::to_string(k));
  }
}

}  // namespace
}  // namespace zanbrel
