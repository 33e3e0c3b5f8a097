// What a graph value counts as held for the result cache's byte budget: texts, byte strings, a
// long character's text, histogram bins, curve samples, ICC profiles and the items of lists and
// dictionaries as they are stored; handles count what the counter they were made with says;
// scalars count nothing. Lists and dictionaries keep the count as they are made: what several
// items share counts for each, and the sum saturates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/src/value/type.hpp"
#include "illustration/src/path/path.hpp"

namespace zanbrel {
namespace {

Type bytes_value(size_t size) {
  return Type::make<TypeKind::Bytes>(Bytes::make(std::vector<uint8_t>(size, 7)));
}

Type character_value(const std::string& text) {
  return Type::make<TypeKind::Character>(Character::make(text).value());
}

Type list_value(const std::vector<Type>& items) {
  return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
}

TEST(ValueHeldBytes, EachKindCountsWhatItStores) {
  std::vector<Type> thousand_ints;
  for (int i = 0; i < 1000; ++i) thousand_ints.push_back(Type::make<TypeKind::Int>(i));
  const Type ten_ints =
      list_value(std::vector<Type>(thousand_ints.begin(), thousand_ints.begin() + 10));
  const Dictionary replaced =
      Dictionary::create().add("k", bytes_value(10)).add("k", bytes_value(20));
  const Dictionary two = Dictionary::create()
                             .add("key", bytes_value(50))
                             .add("k2", Type::make<TypeKind::String>(std::string("xy")));
  auto path = std::make_shared<const Path>(Path().move_to(PathPoint::at({1, 2})));
  std::string long_character = "x";  // x and 500 combining graves: one character
  for (int i = 0; i < 500; ++i) long_character += "\u0300";
  const ICCProfile read_profile =
      ICCProfile::from_bytes(ICCProfile::display_p3().write_to_bytes()).value();

  struct Case {
    const char* what;
    Type value;
    uint64_t held;
  };
  const Case cases[] = {
      {"an Int", Type::make<TypeKind::Int>(7), 0},
      {"a Transform2", Type::make<TypeKind::Transform2>(Transform2::identity()), 0},
      {"a String", Type::make<TypeKind::String>(std::string("twelve bytes")), 12},
      {"a Character packed in a word", Type::make<TypeKind::Character>(*Character::make("x\u0301")),
       0},
      {"a Character too long to pack",
       Type::make<TypeKind::Character>(*Character::make("x\u0301\u0302\u0303\u0304\u0305")), 11},
      {"Bytes", bytes_value(1000), 1000},
      {"packed Ints", list_value(thousand_ints), 4000},
      {"packed Strings",
       Type::make<TypeKind::StringList>(
           GenericList::from_vector({Type::make<TypeKind::String>(std::string("ab")),
                                     Type::make<TypeKind::String>(std::string("cde"))})),
       2 * sizeof(std::string) + 5},
      // A short character packs into its code; a long one is kept aside with its text.
      {"packed Characters, one of 1,001 bytes",
       Type::make<TypeKind::CharacterList>(
           GenericList::from_vector({character_value("a"), character_value(long_character)})),
       2 * sizeof(uint64_t) + sizeof(Character) + 1001},
      {"kept values", list_value({bytes_value(100), Type::make<TypeKind::Int>(1)}),
       2 * sizeof(Type) + 100},
      {"a list in a list", list_value({ten_ints}), sizeof(Type) + 40},
      {"a dictionary", Type::make<TypeKind::Dictionary>(two),
       3 + sizeof(Type) + 50 + 2 + sizeof(Type) + 2},
      {"a dictionary with a key bound twice", Type::make<TypeKind::Dictionary>(replaced),
       1 + sizeof(Type) + 20},
      {"a histogram", Type::make<TypeKind::OkLabHist>(OkLabHist(2, 3, 4, 5, 6, 7)),
       (2 + 3 * 4 + 5 + 6 * 7) * sizeof(float)},
      {"a sampled curve",
       Type::make<TypeKind::Curve>(CurveType(MonotoneSampledCurve(std::vector<uint16_t>(300)))),
       300 * sizeof(uint16_t)},
      {"a curve of a formula", Type::make<TypeKind::Curve>(CurveType::identity()), 0},
      {"an ICC profile", Type::make<TypeKind::ColorProfile>(ColorProfile(read_profile)),
       read_profile.bytes().size()},
      // Its bytes are the process's, kept whether the value is or not.
      {"a built-in ICC profile",
       Type::make<TypeKind::ColorProfile>(ColorProfile(ICCProfile::display_p3())), 0},
      {"a handle with a counter",
       Type::make<TypeKind::Path>(
           Identified<Path>{path->id(), path, [](const Path&) { return uint64_t{123}; }}),
       123},
      {"a handle without one", Type::make<TypeKind::Path>(Identified<Path>{path->id(), path}), 0},
      {"a composition whose counter has no recipe",
       Type::make<TypeKind::Composition>(
           CompositionValue{1, nullptr, [](const ImageRecipe&) { return uint64_t{5}; }}),
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.held_bytes(), c.held) << c.what;
}

// A list of two copies of the list below it, `levels` deep over an empty int list: its count
// doubles at each level while the list itself stays two items of shared storage.
Type doubling_list(int levels) {
  Type list = list_value({});
  for (int level = 0; level < levels; ++level) list = list_value({list, list});
  return list;
}

TEST(ValueHeldBytes, SharedAndNestedValuesCountEachTimeTheyAreHeld) {
  std::vector<Type> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Type::make<TypeKind::Int>(i));
  const Type ten_ints = list_value(ten);
  const uint64_t as_item = sizeof(Type) + 40;  // ten packed ints kept as an item
  const GenericList ints = *ten_ints.as_generic_list();
  const Type with_itself = Type::make<TypeKind::IntList>(ints.push_back(ten_ints));
  const Type two_levels = list_value({list_value({ten_ints, ten_ints}), ten_ints});
  const Dictionary twice = Dictionary::create().add("a", ten_ints).add("b", ten_ints);
  const Dictionary grown = twice.add("a", two_levels);
  const Type saturated = doubling_list(70);
  const Dictionary holding_saturated = Dictionary::create().add("s", saturated);

  struct Case {
    const char* what;
    Type value;
    uint64_t held;
  };
  const Case cases[] = {
      {"a list holding one list twice", list_value({ten_ints, ten_ints}), 2 * as_item},
      {"a packed list appended to itself", with_itself, 10 * sizeof(Type) + as_item},
      {"a list of a list of lists", two_levels, sizeof(Type) + 2 * as_item + as_item},
      {"a dictionary holding one list under two keys", Type::make<TypeKind::Dictionary>(twice),
       2 * (1 + as_item)},
      {"the same with one key bound again to more", Type::make<TypeKind::Dictionary>(grown),
       (1 + as_item) + (1 + sizeof(Type) + (sizeof(Type) + 3 * as_item))},
      {"two copies of the level below, 40 levels deep", doubling_list(40),
       ((uint64_t{1} << 41) - 2) * sizeof(Type)},
      {"the same 70 levels deep, past 64 bits", saturated, UINT64_MAX},
      {"a dictionary holding it", Type::make<TypeKind::Dictionary>(holding_saturated), UINT64_MAX},
      {"that dictionary with its binding replaced by a small one",
       Type::make<TypeKind::Dictionary>(holding_saturated.add("s", ten_ints)), UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.held_bytes(), c.held) << c.what;
}

}  // namespace
}  // namespace zanbrel
