// The graph value type: variant order, exact hash bytes, type definitions, accessor errors and
// the wrapping of lists and streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {
namespace {

// Hash input written out by hand: little-endian integers, raw float bits, text then 0xFF.
struct Bytes8 {
  // The bytes in the order a hash is expected to feed them; each helper appends and returns *this
  // so calls chain.
  std::vector<uint8_t> bytes;

  // Appends the low `width` bytes of v, least significant first: le(0x0102, 2) appends 02 01.
  Bytes8& le(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes8& u64(uint64_t v) { return le(v, 8); }
  // A 128-bit value as two little-endian words, low half first, which is how ids appear in the
  // expected bytes below.
  Bytes8& u128(zanbrel::u128 v) { return u64(low_half(v)).u64(high_half(v)); }
  // Goes through uint32_t so a negative value keeps its two's-complement bits: -1 appends FF FF FF
  // FF.
  Bytes8& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  // Raw bits rather than the numeric value, so -0.0f appends 00 00 00 80 while 0.0f appends four
  // zeros.
  Bytes8& f32(float v) { return le(std::bit_cast<uint32_t>(v), 4); }
  Bytes8& raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // "ab" appends 61 62 FF; the closing 0xFF ends the text inside a longer run of bytes.
  Bytes8& text(std::string_view t) {
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0xFF);
    return *this;
  }
};

// A list's content digest written out: from 0, XXH3-128 of the digest so far followed by the
// next item's complete hash bytes.
u128 chained(std::initializer_list<Bytes8> items) {
  // Starts from 0, so an empty list's digest is 0; with one item the digest is xxh3_128 of sixteen
  // zero bytes followed by that item's complete bytes.
  u128 digest = 0;
  for (const Bytes8& item : items) {
    Bytes8 step = Bytes8{}.u128(digest);
    step.bytes.insert(step.bytes.end(), item.bytes.begin(), item.bytes.end());
    digest = xxh3_128(step.bytes);
  }
  return digest;
}

// Hashes into a fresh Hasher; comparing the result with xxh3_64 of hand-written bytes checks that
// the value feeds exactly those bytes.
uint64_t digest_of(const Type& value) {
  Hasher h;
  value.hash(h);
  return h.digest64();
}

Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
Type float_value(float v) { return Type::make<TypeKind::Float>(v); }
Type int_list(std::vector<Type> items) {
  return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
}

// The unsigned char cast is needed because std::tolower is undefined for negative char values.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(ValueType, VariantsAreInCaseInsensitiveNameOrderWithTheirDefinitions) {
  std::vector<std::string> names;
  size_t lists = 0, streams = 0;
  // Walks the kind table by index, checking each entry's definition, catalogue id, snake id and
  // family role against its name.
  for (size_t i = 0; i < kTypeKindCount; ++i) {
    const auto& info = kTypeKindInfo[i];
    names.push_back(lower(info.name));
    TypeDefinition definition = Type::type_definition_of(static_cast<TypeKind>(i));
    EXPECT_EQ(definition.name, info.name) << "index " << i;
    EXPECT_EQ(definition.type_id, catalogue_id(info.name)) << info.name;
    EXPECT_EQ(snake_case_id(info.name), info.snake_id) << info.name;
    // A kind's role must agree with its name's suffix in both directions, so a List-role kind
    // without the suffix fails too.
    bool is_list = info.name.ends_with("List"), is_stream = info.name.ends_with("Stream");
    EXPECT_EQ(info.role == TypeFamilyRole::List, is_list) << info.name;
    EXPECT_EQ(info.role == TypeFamilyRole::Stream, is_stream) << info.name;
    lists += is_list;
    streams += is_stream;
  }
  // Sorted lowercase names with no equal neighbours mean the order ignores case and no two names
  // differ only in case.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(lists, 11u);
  EXPECT_EQ(streams, 39u);
  // The places the hash depends on, from the value table.
  EXPECT_EQ(type_kind_index(TypeKind::Int), 34u);
  // Each value's hash starts with its index, so inserting a variant shifts these indices and every
  // hash fed from them.
  EXPECT_EQ(type_kind_index(TypeKind::RenderStyle), 61u);
  EXPECT_EQ(type_kind_index(TypeKind::RGBAColor), 63u);
  EXPECT_EQ(type_kind_index(TypeKind::XYZStream), 90u);
}

TEST(ValueType, TypeDefinitionOfAValueNamesItsOwnVariant) {
  // The definition comes from the variant, even for an empty list with no item to look at.
  EXPECT_EQ(int_list({}).type_definition().name, "IntList");
  EXPECT_EQ(Type::make<TypeKind::Transform2List>(GenericList{}).type_definition().name,
            "Transform2List");
  EXPECT_EQ(Type::type_definition_of(TypeKind::StyledCharacter).name, "StyledCharacter");
  EXPECT_EQ(Type::make<TypeKind::IntStream>(GenericStream::from_vector({})).type_definition().name,
            "IntStream");
  // The Null definition still carries a catalogue id, pinned here to a fixed value.
  EXPECT_EQ(Type::null().type_definition().type_id, 0x85F95371u);
}

// One expected hash: a label for failure output, the value, and the exact bytes its hash should
// feed.
struct HashCase {
  const char* label;
  Type value;
  Bytes8 bytes;
};

TEST(ValueType, HashFeedsTheIndexThenThePayloadBytes) {
  // A translation by (2, -3) feeds index 77 then its nine matrix entries row by row, the offsets
  // ending the first two rows.
  Transform2 moved = Transform2::translation(2.0f, -3.0f);
  Bytes8 moved_bytes;
  moved_bytes.u64(77);
  for (float v : {1.0f, 0.0f, 2.0f, 0.0f, 1.0f, -3.0f, 0.0f, 0.0f, 1.0f}) moved_bytes.f32(v);

  std::vector<HashCase> cases;
  // Int's index 34 is 0x22, written as an eight-byte word, followed by the int as four bytes.
  cases.push_back({"Int 1", int_value(1), Bytes8{}.raw({0x22, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0})});
  cases.push_back(
      {"Bool true", Type::make<TypeKind::Bool>(true), Bytes8{}.raw({0, 0, 0, 0, 0, 0, 0, 0, 1})});
  // Null and Void feed their index and nothing else.
  cases.push_back({"Null", Type::null(), Bytes8{}.raw({0x27, 0, 0, 0, 0, 0, 0, 0})});
  cases.push_back({"Void", Type::void_value(), Bytes8{}.u64(86)});
  // Index 0x45, then the text with its 0xFF terminator.
  cases.push_back({"String ab", Type::make<TypeKind::String>("ab"),
                   Bytes8{}.raw({0x45, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62, 0xFF})});
  // Only the sign bit is set in -0.0f's bits, so the last byte is 0x80.
  cases.push_back({"Float -0", float_value(-0.0f), Bytes8{}.u64(27).raw({0, 0, 0, 0x80})});
  // A list feeds its count and the digest of its items' hashes, never the items themselves.
  const Bytes8 one = Bytes8{}.u64(34).i32(1);
  // Index 35, count 1, then the 128-bit digest chained from the single Int item's full bytes.
  const Bytes8 list_of_one = Bytes8{}.u64(35).u64(1).u128(chained({one}));
  // Zero items give count 0 and digest 0, since the chain starts from 0.
  cases.push_back({"empty IntList", int_list({}), Bytes8{}.u64(35).u64(0).u128(0)});
  cases.push_back({"IntList [1]", int_list({int_value(1)}), list_of_one});
  // Each item hashes under its own kind, so the Int inside this FloatList still feeds index 34.
  cases.push_back(
      {"FloatList [0.5, Int 2]",
       Type::make<TypeKind::FloatList>(GenericList::from_vector({float_value(0.5f), int_value(2)})),
       Bytes8{}.u64(28).u64(2).u128(
           chained({Bytes8{}.u64(27).f32(0.5f), Bytes8{}.u64(34).i32(2)}))});
  // The inner list's whole bytes, index, count and digest, form the outer list's one chained item.
  cases.push_back({"IntList [IntList [1]]", int_list({int_list({int_value(1)})}),
                   Bytes8{}.u64(35).u64(1).u128(chained({list_of_one}))});
  // Integer points and vectors feed a length of 2 before their components; the float ones below
  // feed the components alone.
  cases.push_back({"Point2i", Type::make<TypeKind::Point2i>(Point2i(3, -1)),
                   Bytes8{}.u64(55).u64(2).i32(3).i32(-1)});
  cases.push_back({"Point2f", Type::make<TypeKind::Point2f>(Point2f(1.5f, 2.0f)),
                   Bytes8{}.u64(52).f32(1.5f).f32(2.0f)});
  cases.push_back({"Vector2i", Type::make<TypeKind::Vector2i>(Vector2i(7, 8)),
                   Bytes8{}.u64(82).u64(2).i32(7).i32(8)});
  cases.push_back({"Vector3f", Type::make<TypeKind::Vector3f>(Vector3f(1, 2, 3)),
                   Bytes8{}.u64(84).f32(1).f32(2).f32(3)});
  // Each integer corner feeds its own length word, while Bounds2f's four floats follow the index
  // directly.
  cases.push_back({"Bounds2i",
                   Type::make<TypeKind::Bounds2i>(Bounds2iWrapped(Bounds2i{{1, 2}, {3, 4}})),
                   Bytes8{}.u64(5).u64(2).i32(1).i32(2).u64(2).i32(3).i32(4)});
  cases.push_back({"Bounds2f", Type::make<TypeKind::Bounds2f>(Bounds2f{{0.5f, 1}, {2, 3}}),
                   Bytes8{}.u64(2).f32(0.5f).f32(1).f32(2).f32(3)});
  // The enum feeds one word after the index; PremultipliedAlpha feeds 2.
  cases.push_back({"PixelEncoding",
                   Type::make<TypeKind::PixelEncoding>(PixelEncoding::PremultipliedAlpha),
                   Bytes8{}.u64(50).u64(2)});
  // Byte count first, then the bytes themselves with no terminator.
  cases.push_back({"Bytes", Type::make<TypeKind::Bytes>(Bytes::make({9, 8})),
                   Bytes8{}.u64(10).u64(2).raw({9, 8})});
  // A Character feeds its text with the same 0xFF terminator as a String.
  cases.push_back({"Character", Type::make<TypeKind::Character>(*Character::make("x")),
                   Bytes8{}.u64(12).text("x")});
  cases.push_back({"RGBAColor", Type::make<TypeKind::RGBAColor>(RGBA{1, 0.5f, 0, 1}),
                   Bytes8{}.u64(63).f32(1).f32(0.5f).f32(0).f32(1)});
  cases.push_back({"RGBColor", Type::make<TypeKind::RGBColor>(RGB{0.25f, 0.5f, 1}),
                   Bytes8{}.u64(65).f32(0.25f).f32(0.5f).f32(1)});
  cases.push_back({"XYZA", Type::make<TypeKind::XYZA>(XYZA{1, 2, 3, 4}),
                   Bytes8{}.u64(88).f32(1).f32(2).f32(3).f32(4)});
  // The stored inverse does not take part.
  cases.push_back({"Transform2", Type::make<TypeKind::Transform2>(moved), moved_bytes});
  // The id feeds low half 5 then high half 1, so make_u128 here takes the high half first; the
  // null pointer adds nothing.
  cases.push_back({"Image",
                   Type::make<TypeKind::Image>(ImageWrapped{UniqueId{make_u128(1, 5)}, nullptr}),
                   Bytes8{}.u64(32).u64(5).u64(1)});
  // Id 7 fills the low half and the high half is 0.
  cases.push_back({"Font", Type::make<TypeKind::Font>(Identified<Font>{UniqueId{7}, nullptr}),
                   Bytes8{}.u64(30).u64(7).u64(0)});
  // A Composition feeds one 64-bit word after its index, not a two-word id.
  cases.push_back({"Composition",
                   Type::make<TypeKind::Composition>(CompositionValue{0x0102030405060708, nullptr}),
                   Bytes8{}.u64(19).u64(0x0102030405060708)});
  // Only the id is fed; the null pointer plays no part.
  cases.push_back({"Sequence", Type::make<TypeKind::Sequence>(SequenceValue{nullptr, UniqueId{9}}),
                   Bytes8{}.u64(67).u64(9).u64(0)});
  cases.push_back({"OkLabA", Type::make<TypeKind::OkLabA>(OkLabA{0.5f, -0.25f, 0.125f, 1}),
                   Bytes8{}.u64(40).f32(0.5f).f32(-0.25f).f32(0.125f).f32(1)});
  cases.push_back({"OkLabColor", Type::make<TypeKind::OkLabColor>(OkLabColor{1, 2, 3}),
                   Bytes8{}.u64(42).f32(1).f32(2).f32(3)});
  cases.push_back({"LMSA", Type::make<TypeKind::LMSA>(LMSA{1, 2, 3, 4}),
                   Bytes8{}.u64(37).f32(1).f32(2).f32(3).f32(4)});
  cases.push_back(
      {"XYZ", Type::make<TypeKind::XYZ>(XYZ{1, 2, 3}), Bytes8{}.u64(87).f32(1).f32(2).f32(3)});
  cases.push_back({"Vector2f", Type::make<TypeKind::Vector2f>(Vector2f(1, -1)),
                   Bytes8{}.u64(80).f32(1).f32(-1)});

  // The label names whichever case's bytes disagree.
  for (const HashCase& c : cases) {
    EXPECT_EQ(digest_of(c.value), xxh3_64(c.bytes.bytes)) << c.label;
  }
  // Hashing raw bits keeps the zeros apart even though 0.0f == -0.0f compares true.
  EXPECT_NE(digest_of(float_value(0.0f)), digest_of(float_value(-0.0f)));
}

// The handles of later subsystems' values hash with the function bound where they were made.
TEST(ValueType, OpaqueHandlesHashWithTheirOwnHash) {
  // A stand-alone type whose hash writes one byte, so any extra byte in the handle's hash would
  // show.
  struct Made {
    uint8_t tag;
    void hash(Hasher& h) const { h.write_u8(tag); }
  };
  Opaque<Made> handle = Opaque<Made>::make(std::make_shared<Made>(Made{7}));
  Opaque<Made> copy = handle;
  Hasher h;
  // The copy hashes to the tag byte alone, with no index before it, and shares the original's
  // object.
  copy.hash(h);
  EXPECT_EQ(h.digest64(), xxh3_64(Bytes8{}.raw({7}).bytes));
  EXPECT_EQ(copy.get(), handle.get());
}

// Values with a hash of their own feed it right after their index.
TEST(ValueType, OwnHashesFollowTheIndex) {
  // The expected digest: the index as a usize word, then whatever the payload's own hash writes.
  auto index_then = [](size_t index, const auto& payload) {
    Hasher h;
    h.write_usize(index);
    payload.hash(h);
    return h.digest64();
  };
  ColorProfile unmanaged(ColorProfile::Unmanaged{});
  CurveType identity = CurveType::identity();
  OkLabHist histogram(2, 1, 1, 1, 1, 1);
  // 15, 21 and 44 are the ColorProfile, Curve and OkLabHist indices in the value table.
  EXPECT_EQ(digest_of(Type::make<TypeKind::ColorProfile>(unmanaged)), index_then(15, unmanaged));
  EXPECT_EQ(digest_of(Type::make<TypeKind::Curve>(identity)), index_then(21, identity));
  EXPECT_EQ(digest_of(Type::make<TypeKind::OkLabHist>(histogram)), index_then(44, histogram));
}

TEST(ValueType, IdentityHashedValuesFollowTheirIdNotTheirContent) {
  Dictionary empty = Dictionary::create();
  // Built the same way from the same empty dictionary, so only their ids can tell a and b apart.
  Type a = Type::make<TypeKind::Dictionary>(empty.add("k", int_value(1)));
  Type b = Type::make<TypeKind::Dictionary>(empty.add("k", int_value(1)));
  Type copy_of_a = a;
  // Equal content but different ids gives different hashes; a copy keeps the id and the hash.
  EXPECT_NE(digest_of(a), digest_of(b));
  EXPECT_EQ(digest_of(a), digest_of(copy_of_a));
  UniqueId id = a.as_dictionary()->id();
  // Index 23, the id's low half, then a zero word in the high half's place.
  EXPECT_EQ(digest_of(a), xxh3_64(Bytes8{}.u64(23).u64(low_half(id._internal)).u64(0).bytes));
}

TEST(ValueType, StreamHashIsAnIdentityThatIsNeverReused) {
  Type stream = Type::make<TypeKind::IntStream>(GenericStream::one_item(int_value(1)));
  Type copy = stream;
  EXPECT_EQ(digest_of(stream), digest_of(copy));
  // The stream hashes like a Dictionary: index 36, the id's low half, then a zero word.
  UniqueId id = stream.get_if<TypeKind::IntStream>()->id();
  EXPECT_EQ(digest_of(stream), xxh3_64(Bytes8{}.u64(36).u64(low_half(id._internal)).u64(0).bytes));

  // A stream made after another was freed often lands at the same address; it must not share
  // the freed stream's cache key.
  std::vector<uint64_t> seen;
  // Each `made` is destroyed at the end of its iteration; eight distinct digests after sorting
  // show no id came back.
  for (int i = 0; i < 8; ++i) {
    Type made = Type::make<TypeKind::IntStream>(GenericStream::one_item(int_value(1)));
    seen.push_back(digest_of(made));
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Failure output shows the full message of whatever other error turned up instead of InvalidInput.
std::string invalid_input_text(const Error& error) {
  const auto* invalid = error.get_if<errors::InvalidInput>();
  return invalid ? invalid->description : "not InvalidInput: " + error.message();
}

TEST(ValueType, TypedAccessorsReturnThePayloadOrNameTheExpectedType) {
  EXPECT_EQ(int_value(4).as_int().value(), 4);
  EXPECT_EQ(Type::make<TypeKind::String>("s").as_string().value(), "s");
  EXPECT_EQ(int_list({int_value(1)}).as_int_list()->size(), 1u);

  struct Case {
    Result<void> result;
    const char* description;
  };
  // Keeps only the error, so results of different payload types fit one array of cases.
  auto drop = [](auto r) -> Result<void> {
    if (r) return {};
    return std::unexpected(std::move(r).error());
  };
  Case cases[] = {
      {drop(int_value(1).as_float()), "expected type Float"},
      {drop(float_value(1).as_bounds2i_list()), "expected type Bounds2iList"},
      {drop(Type::null().as_color_representation()), "expected type ColorRepresentation"},
      {drop(int_list({}).as_float_list()), "expected type FloatList"},
      {drop(float_value(1).as_r_g_b_a_color()), "expected type RGBAColor"},
      {drop(float_value(1).as_l_m_s_a()), "expected type LMSA"},
      {drop(float_value(1).as_curve()), "expected type Curve"},
      {drop(float_value(1).as_generic_list()), "expected a list type, found Float"},
  };
  for (const Case& c : cases) {
    // ASSERT stops the loop before error() is read from a result that succeeded.
    ASSERT_FALSE(c.result) << c.description;
    EXPECT_EQ(invalid_input_text(c.result.error()), c.description);
  }
  // The full message puts "Invalid input: " before the description checked above.
  EXPECT_EQ(int_value(1).as_float().error().message(), "Invalid input: expected type Float");
}

TEST(ValueType, GenericListAndStreamAreReadFromEveryListOrStreamVariant) {
  Type floats = Type::make<TypeKind::FloatList>(GenericList::from_vector({float_value(2)}));
  auto list = floats.as_generic_list();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);

  Type stream = Type::make<TypeKind::XYZStream>(GenericStream::from_vector({}));
  // Takes the value by rvalue, so on success the reference moves out of `stream`.
  auto taken = Type::as_generic_stream(std::move(stream));
  ASSERT_TRUE(taken);
  // The value's reference was handed over, so it is still the only one.
  EXPECT_EQ(taken->use_count(), 1u);
  // Expected to succeed because no other holder of the stream remains.
  EXPECT_TRUE(GenericStream::take_if_sole(std::move(*taken)));
}

TEST(ValueType, GenericStreamOfANonStreamReleasesTheValue) {
  Bytes bytes = Bytes::make({1, 2, 3});
  Type list = int_list({Type::make<TypeKind::Bytes>(bytes)});
  // One reference is the local `bytes`, the other is inside the list's item.
  EXPECT_EQ(bytes.use_count(), 2);
  auto taken = Type::as_generic_stream(std::move(list));
  ASSERT_FALSE(taken);
  EXPECT_EQ(invalid_input_text(taken.error()), "expected a stream type, found IntList");
  // Back to 1: the failed call still consumed the list and released its item.
  EXPECT_EQ(bytes.use_count(), 1);
}

TEST(ValueType, ListAndStreamWrapAsTheFamilyMembersVariant) {
  // Passing an element definition picks that family's List variant.
  auto ints = Type::list(Manifest::type_definition_int(), GenericList::from_vector({int_value(1)}));
  ASSERT_TRUE(ints);
  EXPECT_EQ(ints->kind(), TypeKind::IntList);
  // Any member of a family names the family.
  auto from_stream_member =
      Type::list(Manifest::type_definition_transform2_stream(), GenericList{});
  ASSERT_TRUE(from_stream_member);
  EXPECT_EQ(from_stream_member->kind(), TypeKind::Transform2List);

  auto bools = Type::stream(Manifest::type_definition_bool(), GenericStream::from_vector({}));
  ASSERT_TRUE(bools);
  EXPECT_EQ(bools->kind(), TypeKind::BoolStream);
  auto xyz = Type::stream(Manifest::type_definition_x_y_z(), GenericStream::from_vector({}));
  ASSERT_TRUE(xyz);
  EXPECT_EQ(xyz->kind(), TypeKind::XYZStream);
  auto styled =
      Type::stream(Manifest::type_definition_styled_string(), GenericStream::from_vector({}));
  ASSERT_TRUE(styled);
  EXPECT_EQ(styled->kind(), TypeKind::StyledStringStream);
}

TEST(ValueType, ListAndStreamFailuresNameTheType) {
  // Bool has a stream variant (BoolStream above) but no list one; the error names the missing
  // "BoolList".
  auto no_variant = Type::list(Manifest::type_definition_bool(), GenericList{});
  ASSERT_FALSE(no_variant);
  ASSERT_TRUE(no_variant.error().is<errors::UnknownTypeDefinition>());
  EXPECT_EQ(no_variant.error().get_if<errors::UnknownTypeDefinition>()->value, "BoolList");

  // Null and Void fail as InvalidInput instead, naming the type and the missing family.
  auto null_list = Type::list(Manifest::type_definition_null(), GenericList{});
  ASSERT_FALSE(null_list);
  EXPECT_EQ(invalid_input_text(null_list.error()), "type Null does not have a list definition");

  auto void_stream = Type::stream(Manifest::type_definition_void(), GenericStream::from_vector({}));
  ASSERT_FALSE(void_stream);
  EXPECT_EQ(invalid_input_text(void_stream.error()), "type Void does not have a stream definition");

  // A definition outside the catalogue fails with its own name, not a family name.
  TypeDefinition unknown{"Mystery", "Mystery", "", 0};
  auto unknown_stream = Type::stream(unknown, GenericStream::from_vector({}));
  ASSERT_FALSE(unknown_stream);
  EXPECT_EQ(unknown_stream.error().get_if<errors::UnknownTypeDefinition>()->value, "Mystery");
}

}  // namespace
}  // namespace zanbrel
