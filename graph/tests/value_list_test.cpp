// Generic lists and their typed views: every item is checked before a view is handed out.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/src/computation_hash.hpp"
#include "graph/src/nodes/list_operations.hpp"
#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/input_map.hpp"

namespace zanbrel {
namespace {

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
Type float_value(float v) { return Type::make<TypeKind::Float>(v); }
// Callers pass single characters only, so the Result from Character::make is unwrapped directly.
Type character_value(std::string_view text) {
  return Type::make<TypeKind::Character>(Character::make(text).value());
}

uint64_t digest_of(const Type& value) {
  Hasher h;
  value.hash(h);
  return h.digest64();
}

// The digests of a list's items, read one by one; a list read back wrongly differs here.
std::vector<uint64_t> item_digests(const GenericList& list) {
  std::vector<uint64_t> out;
  for (const Type& item : list) out.push_back(digest_of(item));
  return out;
}
// The same digests for a plain vector, so a list can be compared item by item with the vector it
// was built from.
std::vector<uint64_t> item_digests(const std::vector<Type>& items) {
  std::vector<uint64_t> out;
  for (const Type& item : items) out.push_back(digest_of(item));
  return out;
}

// A list value's hash from its items, whatever the storage: the variant, the count, then the
// digest chained over the items' hashes in order.
uint64_t list_digest(TypeKind kind, const std::vector<Type>& items) {
  // The chain starts at zero, and each step hashes the previous chain value and then the item. The
  // result therefore depends on every item and on their order, unlike a sum of item hashes.
  u128 chain = 0;
  for (const Type& item : items) {
    Hasher step;
    step.write_u128(chain);
    item.hash(step);
    chain = step.digest128();
  }
  Hasher h;
  // The kind index goes in first, so the same items under another list kind would give another
  // digest.
  h.write_usize(type_kind_index(kind));
  // The count is written beside the chain, so the length enters the digest on its own as well as
  // through the chain.
  h.write_usize(items.size());
  h.write_u128(chain);
  return h.digest64();
}

// The view's error text, or "" when the view was made.
template <class T>
std::string view_error(const Result<TypedGenericList<T>>& view) {
  // An empty string means the view was made. A failure of any variant other than InvalidInput is
  // prefixed, so a wrong error kind cannot pass for the expected description.
  if (view) return "";
  // The template keyword is needed because the type of view.error() depends on T.
  const auto* invalid = view.error().template get_if<errors::InvalidInput>();
  return invalid ? invalid->description : "not InvalidInput: " + view.error().message();
}

// A default GenericList has no items, so every typed view is made and to_vec yields an empty
// vector.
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
  // Each case gives the expected error for the Int view and for the Float view; an empty string
  // means that view must be made.
  cases.push_back({"ints", {int_value(1), int_value(2)}, "", want_float});
  cases.push_back(
      {"float last", {int_value(1), int_value(2), float_value(3)}, want_int, want_float});
  // A wrong item far down the list, past where a sampling check would look.
  std::vector<Type> long_list(40, float_value(0.5f));
  // The String at index 40 must make both views fail, which only happens if the check reaches
  // every item.
  long_list.push_back(Type::make<TypeKind::String>("x"));
  cases.push_back({"string at 40", long_list, want_int, want_float});
  // A null item matches neither element variant, so neither view accepts it.
  cases.push_back({"null item", {Type::null()}, want_int, want_float});

  for (const Case& c : cases) {
    GenericList list = GenericList::from_vector(c.items);
    EXPECT_EQ(view_error(list.as_int_list()), c.int_error) << c.label;
    EXPECT_EQ(view_error(list.as_float_list()), c.float_error) << c.label;
  }

  // One Bounds2i and one Int fail every view, including the Bounds2i view, because a single wrong
  // item is enough to refuse it.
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
  // 70 items span three 32-item blocks (32, 32 and 6), and item i holds i*0.5, so a block read out
  // of order shows in the vector.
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
  // Transform2 items must come back equal to the stored transforms, with the default-constructed
  // one reading as identity.
  auto shifts = transforms.as_transform2_list()->to_vec();
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0], shift);  // the stored inverse comes along
  EXPECT_TRUE(shifts[1].is_identity());
}

TEST(ValueList, ListsAreNotChangedByTheirViewsOrCopies) {
  GenericList list = GenericList::from_vector({int_value(1), int_value(2)});
  GenericList copy = list;
  // The view is taken from a copy, and iterating the original afterwards must still give 1 and
  // then 2.
  auto view = copy.as_int_list();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 2u);
  size_t count = 0;
  for (const Type& item : list) {
    // ++count is 1 for the first item and 2 for the second, matching the stored ints.
    EXPECT_EQ(item.as_int().value(), static_cast<int32_t>(++count));
  }
  EXPECT_EQ(count, 2u);
}

// Lists of one small variant keep only payloads; nothing about them may show it but packed_kind.
struct PackedCase {
  const char* name;
  TypeKind list_kind;
  std::vector<Type> items;
  // The kind packed_kind must report, or nullopt when the list is expected to keep whole values.
  std::optional<TypeKind> packed;
};

std::vector<PackedCase> packed_cases() {
  const std::string long_character = "\u0915\u094D\u0937";  // nine bytes, one character
  // The cases cover payloads whose exact bits matter (negative zero and NaN), an empty and a long
  // string, and characters that are short, long or NUL. The last two cases must not pack: one has
  // a Float among Ints, and the other is a kind kept as values.
  return {
      {"ints",
       TypeKind::IntList,
       {int_value(-1), int_value(0), int_value(INT32_MAX)},
       TypeKind::Int},
      {"floats with a negative zero and a NaN",
       TypeKind::FloatList,
       {float_value(-0.0f), float_value(1.5f),
        float_value(std::numeric_limits<float>::quiet_NaN())},
       TypeKind::Float},
      {"points",
       TypeKind::Point2iList,
       {Type::make<TypeKind::Point2i>(Point2i{1, -2}), Type::make<TypeKind::Point2i>(Point2i{})},
       TypeKind::Point2i},
      {"strings",
       TypeKind::StringList,
       {Type::make<TypeKind::String>(""), Type::make<TypeKind::String>(std::string(40, 'x'))},
       TypeKind::String},
      {"characters short, long and NUL",
       TypeKind::CharacterList,
       {character_value("a"), character_value(long_character),
        character_value(std::string(1, '\0')), character_value("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"),
        character_value(long_character)},
       TypeKind::Character},
      {"ints with a float among them",
       TypeKind::IntList,
       {int_value(1), float_value(2), int_value(3)},
       std::nullopt},
      {"a kind kept as values",
       TypeKind::Bounds2iList,
       {Type::make<TypeKind::Bounds2i>(Bounds2iWrapped{})},
       std::nullopt},
  };
}

TEST(PackedList, ItemsOrderAndHashesAreThoseOfTheValues) {
  // For each case the list must be indistinguishable from its items: the same digests by iteration
  // and by index, and a list hash equal to list_digest over the items.
  for (const PackedCase& c : packed_cases()) {
    SCOPED_TRACE(c.name);
    const GenericList list = GenericList::from_vector(c.items);
    EXPECT_EQ(list.packed_kind(), c.packed);
    ASSERT_EQ(list.size(), c.items.size());
    EXPECT_EQ(item_digests(list), item_digests(c.items));
    for (size_t i = 0; i < c.items.size(); ++i)
      EXPECT_EQ(digest_of(list[i]), digest_of(c.items[i]));
    // The list is hashed as an IntList whatever its items are, so list_digest is given the same
    // kind.
    EXPECT_EQ(digest_of(Type::make<TypeKind::IntList>(list)),
              list_digest(TypeKind::IntList, c.items));

    // Built one append at a time from empty, the list is the same.
    GenericList appended;
    // push_back returns a new list, so the result is assigned back at each step.
    for (const Type& item : c.items) appended = appended.push_back(item);
    EXPECT_EQ(appended.packed_kind(), c.packed);
    EXPECT_EQ(item_digests(appended), item_digests(c.items));
  }
}

TEST(PackedList, AppendsOfAnotherVariantFallBackAndLeaveTheOriginal) {
  struct Case {
    const char* name;
    std::vector<Type> items;
    Type appended;
    std::optional<TypeKind> packed_after;
  };
  // packed_after is what the extended list must report. An append of the same variant keeps the
  // packing, any other variant drops to values, and an empty list takes the kind of its first
  // item.
  const Case cases[] = {
      {"int onto ints", {int_value(1), int_value(2)}, int_value(3), TypeKind::Int},
      {"float onto ints", {int_value(1), int_value(2)}, float_value(3), std::nullopt},
      {"int onto floats", {float_value(1)}, int_value(1), std::nullopt},
      {"long character onto characters",
       {character_value("a")},
       character_value("\u0915\u094D\u0937"),
       TypeKind::Character},
      {"string onto characters",
       {character_value("a")},
       Type::make<TypeKind::String>("a"),
       std::nullopt},
      {"character onto nothing", {}, character_value("b"), TypeKind::Character},
      {"int onto values", {int_value(1), float_value(2)}, int_value(3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GenericList list = GenericList::from_vector(c.items);
    const std::optional<TypeKind> packed_before = list.packed_kind();
    // The extension is built from the const list, and later checks confirm the original's packing
    // and items did not change.
    const GenericList extended = list.push_back(c.appended);
    std::vector<Type> expected = c.items;
    expected.push_back(c.appended);
    EXPECT_EQ(extended.packed_kind(), c.packed_after);
    EXPECT_EQ(item_digests(extended), item_digests(expected));
    // The original is untouched: same storage, same items.
    EXPECT_EQ(list.packed_kind(), packed_before);
    EXPECT_EQ(item_digests(list), item_digests(c.items));
    // And the extended list grows further in order.
    expected.push_back(int_value(7));
    // A further append of an Int must land after the appended item, whatever storage the extension
    // ended up with.
    EXPECT_EQ(item_digests(extended.push_back(int_value(7))), item_digests(expected));
  }
}

TEST(PackedList, TypedReadsSeeThePayloadsAndRejectOtherVariants) {
  const GenericList ints = GenericList::from_vector({int_value(4), int_value(-4)});
  ASSERT_EQ(ints.packed_kind(), TypeKind::Int);
  EXPECT_EQ(ints.as_int_list()->to_vec(), (std::vector<int32_t>{4, -4}));
  // Packed Ints must still refuse a Float view; packing does not relax the check on the variant.
  EXPECT_EQ(view_error(ints.as_float_list()),
            "expected every item in GenericList to have type Float");

  // Appending a Float to packed Ints gives a mixed list that neither view accepts.
  const GenericList mixed = ints.push_back(float_value(1));
  EXPECT_EQ(view_error(mixed.as_int_list()), "expected every item in GenericList to have type Int");
  EXPECT_EQ(view_error(mixed.as_float_list()),
            "expected every item in GenericList to have type Float");

  // A list built from empty by appends packs Floats and reads them back through the float view.
  const GenericList floats = GenericList().push_back(float_value(0.25f)).push_back(float_value(-2));
  EXPECT_EQ(floats.as_float_list()->to_vec(), (std::vector<float>{0.25f, -2}));
}

// Long packed lists cross leaf and level boundaries of the storage; every position reads back,
// and the list nodes see the right ends.
TEST(PackedList, IndexingAcrossStorageBoundaries) {
  // The sizes sit just below, at and past 32, 1024 and 32*32*32, plus 1056 = 1024 + 32 and its
  // successor.
  for (int32_t n : {1, 31, 32, 33, 1024, 1056, 1057, 32 * 32 * 32 + 33}) {
    SCOPED_TRACE(n);
    // finish consumes the builder, hence the std::move.
    GenericList::Builder builder;
    for (int32_t i = 0; i < n; ++i) builder.push_back(int_value(i * 3));
    const GenericList list = std::move(builder).finish();
    ASSERT_EQ(list.packed_kind(), TypeKind::Int);
    ASSERT_EQ(list.size(), static_cast<size_t>(n));
    const std::vector<int32_t> values = list.as_int_list()->to_vec();
    // Item i holds i*3, so any misplaced index reads back a wrong multiple.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], i * 3);

    const Type value = Type::make<TypeKind::IntList>(list);
    // Index n-1 reaches the last item. Indices n and -1 are out of range and must fail rather than
    // wrap.
    EXPECT_EQ(list_get(value, int_value(n - 1))->as_int().value(), (n - 1) * 3);
    EXPECT_EQ(list_first(value)->as_int().value(), 0);
    EXPECT_FALSE(list_get(value, int_value(n)));
    EXPECT_FALSE(list_get(value, int_value(-1)));
    // Appending a Float to packed Ints must succeed and unpack. The new item at index n is that
    // Float, and the one before it stays an Int.
    const Result<Type> longer = list_append(value, float_value(0.5f));
    ASSERT_TRUE(longer);
    const GenericList grown = *longer->get_if<TypeKind::IntList>();
    EXPECT_EQ(grown.size(), static_cast<size_t>(n) + 1);
    EXPECT_EQ(grown[static_cast<size_t>(n)].as_float().value(), 0.5f);
    EXPECT_EQ(grown[static_cast<size_t>(n) - 1].as_int().value(), (n - 1) * 3);
  }
}

// The ways a list gets made: all at once by the builder, one append at a time from empty, and a
// builder's list appended to.
std::vector<GenericList> made_every_way(const std::vector<Type>& items) {
  GenericList appended;
  for (const Type& item : items) appended = appended.push_back(item);
  // half is size/2, so the builder takes the first half and appends add the rest. For 3 items the
  // builder takes 1 and appends add 2; for 0 or 1 items the builder gets nothing.
  const size_t half = items.size() / 2;
  GenericList::Builder builder;
  for (size_t i = 0; i < half; ++i) builder.push_back(items[i]);
  GenericList continued = std::move(builder).finish();
  for (size_t i = half; i < items.size(); ++i) continued = continued.push_back(items[i]);
  return {GenericList::from_vector(items), appended, continued};
}

// The cache key of a body node that reads `list` through an Input node.
u128 key_with_bound(const GenericList& list) {
  // Any fixed id works, as long as the binding and the Input node use the same one.
  constexpr u128 kInputId = 77;
  InputBindings bindings;
  bindings.emplace(kInputId,
                   SharedValue::of(std::make_shared<Type>(Type::make<TypeKind::IntList>(list))));
  const ComputationHash read = ComputationHash::of_input_node(0x19e91dd3, kInputId);
  // The binding for kInputId is supplied right here, so the resolved key is unwrapped directly.
  return read.resolve(InputMap::from_bindings(std::move(bindings))).value();
}

// A list's hash and the keys made with it bound depend on its items alone: equal however the list
// was made and stored, and different for any change of item, variant, order or count.
TEST(ListHash, EqualItemsGiveEqualKeysAndAnyChangeGivesAnother) {
  const std::string long_character = "\u0915\u094D\u0937";
  const std::string other_long_character = "\u0915\u094D\u0938";
  auto ints = [](std::vector<int32_t> values) {
    std::vector<Type> out;
    for (int32_t v : values) out.push_back(int_value(v));
    return out;
  };
  auto strings = [](std::vector<std::string> values) {
    std::vector<Type> out;
    for (std::string& v : values) out.push_back(Type::make<TypeKind::String>(std::move(v)));
    return out;
  };
  auto list_of = [](const std::vector<Type>& items) {
    return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
  };
  // A sequence and its complement, which sums of item hashes mod 2^64 cannot tell apart.
  std::vector<int32_t> thue_morse(1024), complement(1024);
  // Over 0..1023 both sequences hold 512 zeros and 512 ones, so they have the same items and only
  // the order tells them apart.
  for (size_t i = 0; i < thue_morse.size(); ++i) {
    thue_morse[i] = std::popcount(i) % 2;
    complement[i] = 1 - thue_morse[i];
  }
  struct Case {
    const char* name;
    std::vector<Type> items;
    std::vector<Type> other;
  };
  const Case cases[] = {
      {"empty and one zero", {}, ints({0})},
      {"one zero and two", ints({0}), ints({0, 0})},
      {"order", ints({1, 2, 3}), ints({1, 3, 2})},
      {"an Int and a Float of the same bits", ints({1}), {float_value(std::bit_cast<float>(1))}},
      {"a float among ints, kept as values",
       {int_value(1), float_value(2), int_value(3)},
       ints({1, 2, 3})},
      {"where text is split", strings({"ab", "c"}), strings({"a", "bc"})},
      {"long characters",
       {character_value("a"), character_value(long_character), character_value(std::string(1, 0))},
       {character_value("a"), character_value(other_long_character),
        character_value(std::string(1, 0))}},
      {"nested lists", {list_of(ints({1})), list_of(ints({2}))}, {list_of(ints({1, 2}))}},
      {"lists nested deeper", {list_of({list_of(ints({1}))})}, {list_of({list_of(ints({2}))})}},
      {"Thue-Morse", ints(thue_morse), ints(complement)},
      {"past one storage block", ints(std::vector<int32_t>(1057, 5)),
       ints(std::vector<int32_t>(1058, 5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GenericList> made = made_every_way(c.items);
    // All three ways of making the list must match the digest computed from the items alone, and
    // must give the same cache key as the first.
    const uint64_t want = list_digest(TypeKind::IntList, c.items);
    for (const GenericList& list : made) {
      EXPECT_EQ(list.size(), c.items.size());
      EXPECT_EQ(digest_of(Type::make<TypeKind::IntList>(list)), want);
      EXPECT_EQ(key_with_bound(list), key_with_bound(made.front()));
    }
    const GenericList other = GenericList::from_vector(c.other);
    // The other list must differ in both its digest and its bound key, so any change of item,
    // variant, order or count is caught.
    EXPECT_NE(digest_of(Type::make<TypeKind::IntList>(other)), want);
    EXPECT_NE(key_with_bound(other), key_with_bound(made.front()));
  }
}

}  // namespace
}  // namespace zanbrel
