// List and dictionary node computations: the order of their checks, their errors, and that
// inputs are never changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/src/nodes/dictionary_operations.hpp"
#include "graph/src/nodes/list_operations.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "graph/tests/node_values.hpp"

namespace zanbrel {
namespace {

using namespace test;

// Builds a StringList whose items are the given strings, each made with string_value; an empty
// vector gives an empty list.
Type string_list(std::vector<std::string> values) {
  std::vector<Type> items;
  for (auto& v : values) items.push_back(string_value(v));
  return Type::make<TypeKind::StringList>(GenericList::from_vector(items));
}

// The cases fix list_get's order of checks. First the index must unpack as Int. Then a negative
// index fails as out of bounds, even on a non-list. Then the list slot must hold a list kind.
// Last, the index is compared against the length.
TEST(ListNodes, GetChecksTheIndexBeforeTheListAndThenTheBounds) {
  struct Case {
    const char* label;
    Type list;
    Type index;
    std::string error;  // empty: yields the Int `want`
    int32_t want = 0;
  };
  // Valid indices run from 0 to length minus 1: index 3 on three items fails, and both the Int
  // maximum and -1 fail as out of bounds rather than wrapping.
  const std::vector<Case> cases = {
      {"first", int_list({4, 5, 6}), int_value(0), "", 4},
      {"last", int_list({4, 5, 6}), int_value(2), "", 6},
      {"only item", int_list({9}), int_value(0), "", 9},
      {"at the length", int_list({4, 5, 6}), int_value(3), "Index out of bounds"},
      {"far past the end", int_list({4}), int_value(2147483647), "Index out of bounds"},
      {"negative on a list", int_list({4}), int_value(-1), "Index out of bounds"},
      {"empty list", int_list({}), int_value(0), "Index out of bounds"},
      // A negative index is refused before the list slot is looked at.
      {"negative on a non-list", float_value(1), int_value(-1), "Index out of bounds"},
      {"zero on a non-list", float_value(1), int_value(0),
       "Invalid input: expected a list type, found Float"},
      // The concrete slot is unpacked first, whatever the list slot holds.
      {"float index", float_value(1), float_value(0), "Invalid input: expected type Int"},
      {"stream as list", Type::make<TypeKind::IntStream>(GenericStream::from_vector({})),
       int_value(0), "Invalid input: expected a list type, found IntStream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = list_get(c.list, c.index);
    // An empty error marks a case that must succeed with the Int in want.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->as_int().value_or(-1), c.want);
    } else {
      EXPECT_EQ(error_text(got), c.error);
    }
  }
}

// The outer IntList's one item is itself the list {1, 2}. list_get returns that item whole, so
// ints_of reads 1 and 2 instead of failing on a non-Int element.
TEST(ListNodes, GetAndFirstHandOutTheItemWithItsOwnType) {
  // A list kind whose items are lists shows that the item's type is kept, not the element's.
  Type nested = Type::make<TypeKind::IntList>(GenericList::from_vector({int_list({1, 2})}));
  auto got = list_get(nested, int_value(0));
  ASSERT_TRUE(got);
  EXPECT_EQ(ints_of(*got), (std::vector<int32_t>{1, 2}));
  auto first = list_first(string_list({"a", "b"}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->as_string().value_or(""), "a");
}

// list_first on an empty list fails the same way as an out-of-range index, while list_length
// reports 0 for an empty list instead of failing.
TEST(ListNodes, FirstAndLengthOfEmptyAndNonLists) {
  EXPECT_EQ(error_text(list_first(int_list({}))), "Index out of bounds");
  EXPECT_EQ(error_text(list_first(string_value("x"))),
            "Invalid input: expected a list type, found String");
  EXPECT_EQ(list_length(string_list({}))->as_int().value_or(-1), 0);
  EXPECT_EQ(list_length(int_list({1, 2, 3}))->as_int().value_or(-1), 3);
  EXPECT_EQ(error_text(list_length(float_value(2))),
            "Invalid input: expected a list type, found Float");
}

// Lengths arrive as size_t but Int is a signed 32-bit value. 2147483647 is the largest that fits.
// 2^31, 2^32 and 2^32+1 are each refused, where a plain cast would give a negative number, 0 or 1.
TEST(ListNodes, LengthsPastTheIntRangeAreRefusedNotWrapped) {
  EXPECT_EQ(list_length_as_int(2147483647u).value_or(-1), 2147483647);
  for (size_t count : {size_t{2147483648u}, size_t{4294967296u}, size_t{4294967297u}}) {
    auto got = list_length_as_int(count);
    ASSERT_FALSE(got) << count;
    EXPECT_EQ(got.error().message(), "Internal error: list length exceeds the Int range");
  }
}

// Append builds a new list: the input still holds {1, 2} after the call.
TEST(ListNodes, AppendMakesANewListOfTheSameKindAndLeavesTheInputAlone) {
  Type input = int_list({1, 2});
  auto extended = list_append(input, int_value(3));
  ASSERT_TRUE(extended);
  EXPECT_EQ(ints_of(*extended), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(ints_of(input), (std::vector<int32_t>{1, 2}));

  // Appending to an empty StringList keeps the StringList kind and gives one item.
  auto strings = list_append(string_list({}), string_value("a"));
  ASSERT_TRUE(strings);
  ASSERT_EQ(strings->kind(), TypeKind::StringList);
  EXPECT_EQ(strings->as_generic_list()->size(), 1u);

  // The element is not checked against the list's kind; a typed reader refuses it later.
  auto mixed = list_append(Type::make<TypeKind::FloatList>(GenericList()), int_value(1));
  // The FloatList now holds an Int. The append succeeds, and only the typed read below refuses it.
  ASSERT_TRUE(mixed);
  ASSERT_EQ(mixed->kind(), TypeKind::FloatList);
  auto floats = mixed->as_float_list()->as_float_list();
  ASSERT_FALSE(floats);
  EXPECT_EQ(floats.error().message(),
            "Invalid input: expected every item in GenericList to have type Float");

  // A non-list first input fails, and the message names its kind.
  EXPECT_EQ(error_text(list_append(int_value(1), int_value(2))),
            "Invalid input: expected a list type, found Int");
}

// object_to_list wraps any value as the single item of its family's list kind. Bool fails because
// no BoolList definition is known, and Void because it has no list definition at all.
TEST(ListNodes, ObjectToListWrapsTheValueInItsFamilysListKind) {
  struct Case {
    const char* label;
    Type object;
    TypeKind kind;  // of the result when it succeeds
    std::string error;
  };
  const std::vector<Case> cases = {
      {"float", float_value(2.5f), TypeKind::FloatList, ""},
      {"string", string_value("s"), TypeKind::StringList, ""},
      // A list is wrapped as the one item of its own family's list kind.
      {"int list", int_list({1, 2}), TypeKind::IntList, ""},
      {"bool", Type::make<TypeKind::Bool>(true), TypeKind::Null,
       "Unknown type definition: BoolList"},
      {"void", Type::void_value(), TypeKind::Null,
       "Invalid input: type Void does not have a list definition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = object_to_list(c.object);
    // Failing cases stop after the message check; only successes inspect the result's kind and
    // items.
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(got), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->kind(), c.kind);
    GenericList items = *got->as_generic_list();
    ASSERT_EQ(items.size(), 1u);
    // The one item keeps the input's own kind; for example, an IntList input becomes an IntList
    // holding an IntList.
    EXPECT_EQ(items[0].kind(), c.object.kind());
  }
  // The wrapped list's contents survive intact: its one item still reads as {7, 8}.
  auto nested = object_to_list(int_list({7, 8}));
  ASSERT_TRUE(nested);
  EXPECT_EQ(ints_of((*nested->as_generic_list())[0]), (std::vector<int32_t>{7, 8}));
}

// dictionary_add never changes its input. The first dictionary still maps k to 1 after the second
// maps it to 2.0. Replacing a key leaves the size at 1, and every dictionary, even two freshly
// created empty ones, gets its own id.
TEST(DictionaryNodes, AddReplacesAKeyInANewDictionaryAndKeepsTheOldOne) {
  Type empty = dictionary_create();
  auto first = dictionary_add(empty, string_value("k"), int_value(1));
  ASSERT_TRUE(first);
  auto second = dictionary_add(*first, string_value("k"), float_value(2));
  ASSERT_TRUE(second);
  Dictionary one = *first->as_dictionary();
  Dictionary two = *second->as_dictionary();
  EXPECT_EQ(two.size(), 1u);
  ASSERT_NE(two.find("k"), nullptr);
  EXPECT_EQ(two.find("k")->as_float().value_or(0), 2.0f);
  ASSERT_NE(one.find("k"), nullptr);
  EXPECT_EQ(one.find("k")->as_int().value_or(0), 1);
  EXPECT_EQ(empty.as_dictionary()->size(), 0u);
  EXPECT_NE(one.id(), two.id());
  EXPECT_NE(empty.as_dictionary()->id(), dictionary_create().as_dictionary()->id());
}

// The dictionary slot is checked first: the first call fails as "expected type Dictionary"
// although its Float key is wrong too. Only with a real dictionary does the key check speak.
TEST(DictionaryNodes, AddChecksTheDictionaryThenTheKeyAndTakesAnyValue) {
  Type dict = dictionary_create();
  EXPECT_EQ(error_text(dictionary_add(string_value("d"), float_value(1), int_value(1))),
            "Invalid input: expected type Dictionary");
  EXPECT_EQ(error_text(dictionary_add(dict, float_value(1), int_value(1))),
            "Invalid input: expected type String");
  // Lists, nested dictionaries and Null are all values a key may hold.
  for (const Type& value : {int_list({1}), dictionary_create(), Type::null()}) {
    // Any value kind, including a list, a nested dictionary or Null, is stored under the key and
    // read back with its kind unchanged.
    auto added = dictionary_add(dict, string_value("v"), value);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->as_dictionary()->find("v")->kind(), value.kind());
  }
}

}  // namespace
}  // namespace zanbrel
