// What a graph value counts as held for the result cache's byte budget: texts, byte strings,
// histogram bins and the items of lists and dictionaries as they are stored; handles count what
// the counter they were made with says; scalars count nothing.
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

  struct Case {
    const char* what;
    Type value;
    uint64_t held;
  };
  const Case cases[] = {
      {"an Int", Type::make<TypeKind::Int>(7), 0},
      {"a Transform2", Type::make<TypeKind::Transform2>(Transform2::identity()), 0},
      {"a String", Type::make<TypeKind::String>(std::string("twelve bytes")), 12},
      {"Bytes", bytes_value(1000), 1000},
      {"packed Ints", list_value(thousand_ints), 4000},
      {"packed Strings",
       Type::make<TypeKind::StringList>(
           GenericList::from_vector({Type::make<TypeKind::String>(std::string("ab")),
                                     Type::make<TypeKind::String>(std::string("cde"))})),
       2 * sizeof(std::string) + 5},
      {"kept values", list_value({bytes_value(100), Type::make<TypeKind::Int>(1)}),
       2 * sizeof(Type) + 100},
      {"a list in a list", list_value({ten_ints}), sizeof(Type) + 40},
      {"a dictionary", Type::make<TypeKind::Dictionary>(two),
       3 + sizeof(Type) + 50 + 2 + sizeof(Type) + 2},
      {"a dictionary with a key bound twice", Type::make<TypeKind::Dictionary>(replaced),
       1 + sizeof(Type) + 20},
      {"a histogram", Type::make<TypeKind::OkLabHist>(OkLabHist(2, 3, 4, 5, 6, 7)),
       (2 + 3 * 4 + 5 + 6 * 7) * sizeof(float)},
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

}  // namespace
}  // namespace zanbrel
