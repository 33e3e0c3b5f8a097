// Dictionaries: add with a fresh identity.
#include <gtest/gtest.h>

#include <string>

#include "graph/src/value/dictionary.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
Type float_value(float v) { return Type::make<TypeKind::Float>(v); }

// Feeds the value into a fresh Hasher and returns the 64-bit digest, so values can be compared by
// content.
uint64_t digest_of(const Type& value) {
  Hasher h;
  value.hash(h);
  return h.digest64();
}

TEST(ValueDictionary, AddBindsAKeyUnderAFreshIdAndLeavesOlderCopiesAlone) {
  Dictionary empty = Dictionary::create();
  Dictionary one = empty.add("k", int_value(1));
  Dictionary before = one;
  // Rebinding an existing key keeps the size at 1 but gives a new id. The copy taken as before
  // keeps both the old binding and the old id, so add returns a new dictionary and leaves its
  // receiver as it was.
  Dictionary replaced = one.add("k", int_value(2));

  EXPECT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced.find("k")->as_int().value(), 2);
  EXPECT_NE(replaced.id(), one.id());
  EXPECT_NE(one.id(), empty.id());
  EXPECT_EQ(before.find("k")->as_int().value(), 1);
  EXPECT_EQ(before.id(), one.id());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.find("k"), nullptr);

  Dictionary two = replaced.add("other", float_value(1));
  EXPECT_EQ(two.size(), 2u);
  // Adding a second key must change the dictionary's hash, not just its size.
  EXPECT_NE(digest_of(Type::make<TypeKind::Dictionary>(replaced)),
            digest_of(Type::make<TypeKind::Dictionary>(two)));
}

}  // namespace
}  // namespace zanbrel
