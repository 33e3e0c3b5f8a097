/*
 * Tests InputMap, built from bindings of u128 keys to type-erased shared values. get<T> returns a
 * Result holding a shared pointer. A key that is unbound, or bound to another type, gives a null
 * pointer rather than an error. Only a poisoned lock makes get fail, with LockFailed, and copies
 * of a map share that lock state.
 */
#include "kit/src/input_map.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

TEST(InputMapTest, AnswersOnlyForBoundKeysOfTheAskedType) {
  InputBindings bindings;
  bindings.emplace(make_u128(1, 2), SharedValue::of(std::make_shared<int>(5)));
  InputMap map = InputMap::from_bindings(std::move(bindings));

  auto bound = map.get<int>(make_u128(1, 2));
  ASSERT_TRUE(bound.has_value());
  ASSERT_NE(*bound, nullptr);
  EXPECT_EQ(**bound, 5);

  struct Case {
    const char* what;
    u128 key;
  };
  // make_u128(2, 1) swaps the two halves of the bound key (1, 2), showing that both halves must
  // match for a hit.
  for (const Case& c : {Case{"unbound", make_u128(0, 2)}, Case{"other half", make_u128(2, 1)}}) {
    auto missing = map.get<int>(c.key);
    ASSERT_TRUE(missing.has_value()) << c.what;
    EXPECT_EQ(*missing, nullptr) << c.what;
  }
  // The key is bound, but to an int, so asking for a std::string gives null instead of a converted
  // value.
  auto wrong_type = map.get<std::string>(make_u128(1, 2));
  ASSERT_TRUE(wrong_type.has_value());
  EXPECT_EQ(*wrong_type, nullptr);

  auto empty = InputMap::create().get<int>(make_u128(1, 2));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, nullptr);
}

TEST(InputMapTest, PoisonedLockFailsLookups) {
  InputMap map = InputMap::create();
  // The copy is taken before poisoning, yet its lookup fails, so copies share the same locked
  // state rather than holding separate data.
  InputMap copy = map;
  map.poison_for_testing();
  auto result = copy.get<int>(1);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<errors::LockFailed>());
}

}  // namespace
}  // namespace zanbrel
