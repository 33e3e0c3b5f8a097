// Constant and fixed-value nodes: the exact bytes their computation hashes are fed, the values
// their runs yield (bit for bit, stored inverses as held), the fixed values of Pi, the identity
// transform and the empty lists, and what a graph keeps alive through its constants.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/src/character.hpp"
#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"
#include "graph/tests/float_bits.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/transform.hpp"
#include "test_support/gpu/node_run_fixture.hpp"

namespace zanbrel {
namespace {

// A graph around a constant kind that has no builder of its own.
template <class Node>
Graph constant(typename Node::Value value) {
  // Wraps the node in a graph with a random id. The id does not enter the computation hash, so the
  // cases compare on bytes alone.
  return Graph::make(Graph::random_id(), GraphNode(Node{std::move(value)}));
}

// Hash input spelled out: little-endian numbers, raw float bits.
class Bytes8 {
 public:
  // Appends the low width bytes of v, low byte first. For example, le(0x383cdef3, 8) gives f3 de
  // 3c 38 00 00 00 00.
  Bytes8& le(uint64_t v, int width) {
    for (int k = 0; k < width; ++k) bytes_.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return *this;
  }
  // Node-type ids and counts are both written as 8-byte little-endian words.
  Bytes8& id(uint64_t node_type_id) { return le(node_type_id, 8); }
  Bytes8& count(uint64_t n) { return le(n, 8); }
  // Going through uint32_t keeps a negative value at 4 bytes; -2 becomes fe ff ff ff instead of
  // being sign-extended to 8.
  Bytes8& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  // Raw bits, so -0.0 becomes 00 00 00 80 and any NaN payload is kept.
  Bytes8& f32(float v) { return le(std::bit_cast<uint32_t>(v), 4); }
  Bytes8& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  Bytes8& raw(std::initializer_list<uint8_t> vs) {
    bytes_.insert(bytes_.end(), vs);
    return *this;
  }
  // The one-shot 64-bit XXH3 of the collected bytes, compared with the graph's digest64.
  uint64_t digest() const { return xxh3_64(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Corrupts only the first inverse entry. The resulting transform has an inverse that disagrees
// with its matrix, which shows whether the inverse is hashed or recomputed.
Transform2 with_inverse(const Transform2& t, float inverse_first_entry) {
  Transform2 out = t;
  out.inverse.entries[0] = inverse_first_entry;
  return out;
}

// Each graph's digest64 must equal the XXH3 of its id followed by its value bytes. Fixed-value
// kinds such as Pi and the empty lists feed only their id.
TEST(ConstantNodes, HashesFeedTheNodeTypeIdThenTheValuesHashForm) {
  const Transform2 scale = Transform2::scale(2.0f, 3.0f);
  const struct {
    const char* label;
    Graph graph;
    Bytes8 expected;
  } cases[] = {
      {"bool", Graph::bool_constant(true), Bytes8().id(0xa924c854).raw({1})},
      {"int", Graph::int_constant(-2), Bytes8().id(0xf3dd587b).i32(-2)},
      {"float", Graph::float_constant(1.5f), Bytes8().id(0x383cdef3).f32(1.5f)},
      {"float -0", Graph::float_constant(-0.0f), Bytes8().id(0x383cdef3).raw({0, 0, 0, 0x80})},
      {"empty string", Graph::string_constant(""), Bytes8().id(0xb366860c).raw({0xFF})},
      {"string", Graph::string_constant("a\xC3\xA9"),
       Bytes8().id(0xb366860c).raw({'a', 0xC3, 0xA9, 0xFF})},
      {"character", constant<nodes::CharacterConstant>(Character::make("a").value()),
       Bytes8().id(0x0152e434).raw({'a', 0xFF})},
      {"point2f", constant<nodes::Point2fConstant>(Point2f(1.0f, -2.0f)),
       Bytes8().id(0x91bc5017).f32s({1.0f, -2.0f})},
      {"vector2f", constant<nodes::Vector2fConstant>(Vector2f(1.0f, -2.0f)),
       Bytes8().id(0x64f277da).f32s({1.0f, -2.0f})},
      {"vector2i", constant<nodes::Vector2iConstant>(Vector2i(3, -4)),
       Bytes8().id(0xbb4bb80b).count(2).i32(3).i32(-4)},
      {"bounds2f",
       constant<nodes::Bounds2fConstant>(Bounds2f{Point2f(1.0f, 2.0f), Point2f(3.0f, 4.0f)}),
       Bytes8().id(0x91dfb43d).f32s({1.0f, 2.0f, 3.0f, 4.0f})},
      {"bounds2i",
       constant<nodes::Bounds2iConstant>(Bounds2iWrapped(Bounds2i{Point2i(1, 2), Point2i(3, 4)})),
       Bytes8().id(0x4e667bec).count(2).i32(1).i32(2).count(2).i32(3).i32(4)},
      {"transform2", constant<nodes::Transform2Constant>(scale),
       Bytes8().id(0xc701af22).f32s({2, 0, 0, 0, 3, 0, 0, 0, 1})},
      {"empty int list", constant<nodes::IntListConstant>({}), Bytes8().id(0xafae3527).count(0)},
      {"int list [7]", constant<nodes::IntListConstant>({7}),
       Bytes8().id(0xafae3527).count(1).i32(7)},
      {"float list", constant<nodes::FloatListConstant>({-0.0f, 2.5f}),
       Bytes8().id(0x29281554).count(2).f32(-0.0f).f32(2.5f)},
      {"point2i list", constant<nodes::Point2iListConstant>({Point2i(5, 6)}),
       Bytes8().id(0x2867a383).count(1).count(2).i32(5).i32(6)},
      {"transform2 list", constant<nodes::Transform2ListConstant>({scale, Transform2::identity()}),
       Bytes8()
           .id(0xa5196efc)
           .count(2)
           .f32s({2, 0, 0, 0, 3, 0, 0, 0, 1})
           .f32s({1, 0, 0, 0, 1, 0, 0, 0, 1})},
      {"pi", Graph::pi(), Bytes8().id(0xcf0c9657)},
      {"identity", Graph::transform2_identity(), Bytes8().id(0x66fe933e)},
      {"int list empty", Graph::int_list_empty(), Bytes8().id(0xfe0af8ed)},
      {"float list empty", Graph::float_list_empty(), Bytes8().id(0x1da21279)},
      {"string list empty", Graph::string_list_empty(), Bytes8().id(0x302ba7ac)},
      {"point2f list empty", Graph::point2f_list_empty(), Bytes8().id(0xba6cb496)},
      {"point2i list empty", Graph::point2i_list_empty(), Bytes8().id(0x4b67ef1b)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.graph.computation_hash().digest64(), c.expected.digest()) << c.label;
    // Constants and fixed values contribute no Input ids.
    EXPECT_TRUE(c.graph.computation_hash().input_ids().empty()) << c.label;
  }
}

TEST(ConstantNodes, OnlyTheMatrixOfATransformIsHashed) {
  const Transform2 rotation = Transform2::rotation(0.5f);
  const Graph held = constant<nodes::Transform2Constant>(rotation);
  const Graph odd_inverse = constant<nodes::Transform2Constant>(with_inverse(rotation, 7.0f));
  // The same matrix with a different stored inverse gives the same digest, both alone and inside a
  // list.
  EXPECT_EQ(held.computation_hash().digest64(), odd_inverse.computation_hash().digest64());
  const Graph list = constant<nodes::Transform2ListConstant>({rotation});
  const Graph odd_list = constant<nodes::Transform2ListConstant>({with_inverse(rotation, 7.0f)});
  EXPECT_EQ(list.computation_hash().digest64(), odd_list.computation_hash().digest64());
}

class ConstantRuns : public test::NodeRunTest {
 protected:
  // The value hash (variant and payload bits) of what executing the graph gives.
  static uint64_t value_digest(const Graph& graph) {
    const Result<Type> value = execute(graph);
    if (!value) {
      ADD_FAILURE() << value.error().message();
      return 0;
    }
    return digest_of(*value);
  }
  // Type::hash covers the variant and the payload bits. Unlike ==, it tells -0.0 from 0.0 and
  // keeps NaN payloads apart.
  static uint64_t digest_of(const Type& value) {
    Hasher h;
    value.hash(h);
    return h.digest64();
  }
  // Builds an IntList Type from individual Int Types, in the given order, keeping duplicates.
  static Type int_list(std::initializer_list<int32_t> values) {
    std::vector<Type> items;
    for (int32_t v : values) items.push_back(Type::make<TypeKind::Int>(v));
    return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
  }
};

// Each run's value hash must match the expected Type's. In the character case the held and
// expected Characters are made from different byte strings, and the test requires their hashes to
// match.
TEST_F(ConstantRuns, ValueConstantsYieldWhatTheyHoldBitForBit) {
  const uint32_t nan_bits = 0xFFC0ABCDu;  // a negative NaN with a payload
  const Transform2 rotation = Transform2::rotation(0.25f);
  const struct {
    const char* label;
    Graph graph;
    Type expected;
  } cases[] = {
      {"bool", Graph::bool_constant(false), Type::make<TypeKind::Bool>(false)},
      {"int", Graph::int_constant(test::kIntMin), Type::make<TypeKind::Int>(test::kIntMin)},
      {"float -0", Graph::float_constant(-0.0f), Type::make<TypeKind::Float>(-0.0f)},
      {"float NaN payload", Graph::float_constant(std::bit_cast<float>(nan_bits)),
       Type::make<TypeKind::Float>(std::bit_cast<float>(nan_bits))},
      {"empty string", Graph::string_constant(""), Type::make<TypeKind::String>("")},
      {"character", constant<nodes::CharacterConstant>(Character::make("e\xCC\x81").value()),
       Type::make<TypeKind::Character>(Character::make("\xC3\xA9").value())},
      {"point2f", constant<nodes::Point2fConstant>(Point2f(-0.0f, 1.0f)),
       Type::make<TypeKind::Point2f>(Point2f(-0.0f, 1.0f))},
      {"vector2i", constant<nodes::Vector2iConstant>(Vector2i(-1, 9)),
       Type::make<TypeKind::Vector2i>(Vector2i(-1, 9))},
      {"bounds2i",
       constant<nodes::Bounds2iConstant>(Bounds2iWrapped(Bounds2i{Point2i(4, 3), Point2i(1, 2)})),
       Type::make<TypeKind::Bounds2i>(Bounds2iWrapped(Bounds2i{Point2i(4, 3), Point2i(1, 2)}))},
      {"int list", constant<nodes::IntListConstant>({3, -1, 3}), int_list({3, -1, 3})},
      {"pi", Graph::pi(), Type::make<TypeKind::Float>(std::bit_cast<float>(0x40490FDBu))},
      {"int list empty", Graph::int_list_empty(), Type::make<TypeKind::IntList>(GenericList())},
      {"string list empty", Graph::string_list_empty(),
       Type::make<TypeKind::StringList>(GenericList())},
      {"point2i list empty", Graph::point2i_list_empty(),
       Type::make<TypeKind::Point2iList>(GenericList())},
      {"transform2", constant<nodes::Transform2Constant>(rotation),
       Type::make<TypeKind::Transform2>(rotation)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_digest(c.graph), digest_of(c.expected)) << c.label;
  }
}

TEST_F(ConstantRuns, TransformsKeepTheirStoredInverse) {
  // The inverse is not recomputed from the matrix: a deliberately wrong one comes back as held.
  const Transform2 held = with_inverse(Transform2::scale(2.0f, 4.0f), 9.0f);
  const Result<Type> value = execute(constant<nodes::Transform2Constant>(held));
  ASSERT_TRUE(value.has_value()) << value.error().message();
  // get_if yields null for any other variant, so the ASSERT stops before the dereference.
  const Transform2* out = value->get_if<TypeKind::Transform2>();
  ASSERT_NE(out, nullptr);
  // Both arrays must come back entry for entry as held, including the deliberately wrong inverse
  // entry.
  EXPECT_EQ(out->inverse.entries, held.inverse.entries);
  EXPECT_EQ(out->matrix.entries, held.matrix.entries);

  const Result<Type> identity = execute(Graph::transform2_identity());
  ASSERT_TRUE(identity.has_value()) << identity.error().message();
  ASSERT_NE(identity->get_if<TypeKind::Transform2>(), nullptr);
  // The fixed identity kind yields a transform that reports itself as the identity.
  EXPECT_TRUE(identity->get_if<TypeKind::Transform2>()->is_identity());
}

TEST_F(ConstantRuns, EmptyListKindsGiveEmptyListsOfTheirVariant) {
  const struct {
    Graph graph;
    TypeKind kind;
  } cases[] = {
      {Graph::int_list_empty(), TypeKind::IntList},
      {Graph::float_list_empty(), TypeKind::FloatList},
      {Graph::string_list_empty(), TypeKind::StringList},
      {Graph::point2f_list_empty(), TypeKind::Point2fList},
      {Graph::point2i_list_empty(), TypeKind::Point2iList},
  };
  for (const auto& c : cases) {
    const Result<Type> value = execute(c.graph);
    ASSERT_TRUE(value.has_value()) << value.error().message();
    // The variant must be the list kind itself, not just any empty list.
    EXPECT_EQ(value->kind(), c.kind);
    // A list variant must convert to a GenericList, and each of these has size 0.
    const Result<GenericList> list = value->as_generic_list();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 0u);
  }
}

TEST(ConstantNodes, AGraphCountsEachRecordOnceWithWhatItsConstantsHold) {
  // count_held_bytes counts one GraphInternal per distinct record, plus the payload each constant
  // holds.
  const uint64_t record = sizeof(GraphInternal);
  const Graph kilobyte = Graph::bytes_constant(Bytes::make(std::vector<uint8_t>(1000, 7)));
  const Graph other_kilobyte = Graph::bytes_constant(Bytes::make(std::vector<uint8_t>(1000, 8)));
  const Graph yes = Graph::bool_constant(true);
  struct Case {
    const char* what;
    Graph graph;
    uint64_t held;
  };
  const Case cases[] = {
      {"a float", Graph::float_constant(1.5f), record},
      {"a string", Graph::string_constant("twelve bytes"), record + 12},
      {"bytes", kilobyte, record + 1000},
      {"an int list", constant<nodes::IntListConstant>({1, 2, 3}), record + 3 * sizeof(int32_t)},
      {"a transform list",
       constant<nodes::Transform2ListConstant>({Transform2::identity(), Transform2::identity()}),
       record + 2 * sizeof(Transform2)},
      {"a node reaching one constant twice", Graph::if_(yes, kilobyte, kilobyte),
       3 * record + 1000},
      {"a node over two constants", Graph::if_(yes, kilobyte, other_kilobyte), 4 * record + 2000},
      {"a placeholder", Graph::input(Manifest::type_definition_float()), record},
  };
  // Worked cases: if_(yes, kilobyte, kilobyte) reaches three distinct records (the if, yes and the
  // kilobyte) and counts the 1000 bytes once, giving 3 records + 1000. With two different
  // kilobytes it is 4 records + 2000. An Input placeholder holds only its record.
  for (const Case& c : cases) EXPECT_EQ(c.graph.count_held_bytes(), c.held) << c.what;
}

}  // namespace
}  // namespace zanbrel
