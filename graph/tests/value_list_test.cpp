// Generic lists and their typed views: every item is checked before a view is handed out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"

namespace zanbrel {
namespace {

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
Type float_value(float v) { return Type::make<TypeKind::Float>(v); }

// The view's error text, or "" when the view was made.
template <class T>
std::string view_error(const Result<TypedGenericList<T>>& view) {
  if (view) return "";
  const auto* invalid = view.error().template get_if<errors::InvalidInput>();
  return invalid ? invalid->description : "not InvalidInput: " + view.error().message();
}

TEST(ValueList, AnEmptyListGivesEveryViewAndAnEmptyVector) {
  GenericList empty;
  EXPECT_TRUE(empty.as_int_list()->to_vec().empty());
  EXPECT_TRUE(empty.as_float_list()->to_vec().empty());
  EXPECT_TRUE(empty.as_bounds2i_list()->to_vec().empty());
  EXPECT_TRUE(empty.as_transform2_list()->to_vec().empty());
  EXPECT_TRUE(empty.as_profiled_color_list()->to_vec().empty());
  EXPECT_TRUE(empty.as_styled_character_list()->to_vec().empty());
}

TEST(ValueList, AViewNeedsEveryItemToHaveTheElementVariant) {
  struct Case {
    const char* label;
    std::vector<Type> items;
    std::string int_error;
    std::string float_error;
  };
  const std::string want_int = "expected every item in GenericList to have type Int";
  const std::string want_float = "expected every item in GenericList to have type Float";
  std::vector<Case> cases;
  cases.push_back({"ints", {int_value(1), int_value(2)}, "", want_float});
  cases.push_back(
      {"float last", {int_value(1), int_value(2), float_value(3)}, want_int, want_float});
  // A wrong item far down the list, past where a sampling check would look.
  std::vector<Type> long_list(40, float_value(0.5f));
  long_list.push_back(Type::make<TypeKind::String>("x"));
  cases.push_back({"string at 40", long_list, want_int, want_float});
  cases.push_back({"null item", {Type::null()}, want_int, want_float});

  for (const Case& c : cases) {
    GenericList list = GenericList::from_vector(c.items);
    EXPECT_EQ(view_error(list.as_int_list()), c.int_error) << c.label;
    EXPECT_EQ(view_error(list.as_float_list()), c.float_error) << c.label;
  }

  GenericList mixed =
      GenericList::from_vector({Type::make<TypeKind::Bounds2i>(Bounds2iWrapped{}), int_value(1)});
  EXPECT_EQ(view_error(mixed.as_bounds2i_list()),
            "expected every item in GenericList to have type Bounds2i");
  EXPECT_EQ(view_error(mixed.as_transform2_list()),
            "expected every item in GenericList to have type Transform2");
  EXPECT_EQ(view_error(mixed.as_profiled_color_list()),
            "expected every item in GenericList to have type ProfiledColor");
  EXPECT_EQ(view_error(mixed.as_styled_character_list()),
            "expected every item in GenericList to have type StyledCharacter");
}

TEST(ValueList, ToVecCopiesThePayloadsInOrder) {
  GenericList ints = GenericList::from_vector({int_value(5), int_value(-1)});
  EXPECT_EQ(ints.as_int_list()->to_vec(), (std::vector<int32_t>{5, -1}));

  // Beyond one 32-item block of the persistent vector.
  std::vector<Type> many;
  std::vector<float> expected;
  for (int i = 0; i < 70; ++i) {
    many.push_back(float_value(static_cast<float>(i) * 0.5f));
    expected.push_back(static_cast<float>(i) * 0.5f);
  }
  EXPECT_EQ(GenericList::from_vector(many).as_float_list()->to_vec(), expected);

  Bounds2iWrapped box(Bounds2i{{1, 2}, {3, 4}});
  Transform2 shift = Transform2::translation(1, 2);
  GenericList boxes = GenericList::from_vector({Type::make<TypeKind::Bounds2i>(box)});
  GenericList transforms = GenericList::from_vector(
      {Type::make<TypeKind::Transform2>(shift), Type::make<TypeKind::Transform2>(Transform2{})});
  EXPECT_EQ(boxes.as_bounds2i_list()->to_vec(), std::vector<Bounds2iWrapped>{box});
  auto shifts = transforms.as_transform2_list()->to_vec();
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0], shift);  // the stored inverse comes along
  EXPECT_TRUE(shifts[1].is_identity());
}

TEST(ValueList, ListsAreNotChangedByTheirViewsOrCopies) {
  GenericList list = GenericList::from_vector({int_value(1), int_value(2)});
  GenericList copy = list;
  auto view = copy.as_int_list();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 2u);
  size_t count = 0;
  for (const Type& item : list.iter()) {
    EXPECT_EQ(item.as_int().value(), static_cast<int32_t>(++count));
  }
  EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace zanbrel
