// Computation hashes: the exact bytes a node feeds, how input hashes and Input ids combine, the
// body rule of per-item sub-graphs, and resolution into the cache key against an input map.
#include "graph/src/computation_hash.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/src/bytes.hpp"
#include "foundation/src/character.hpp"
#include "graph/src/definition/node_kind_info.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/id.hpp"
#include "kit/src/input_map.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/point.hpp"
#include "linalg/src/transform.hpp"
#include "linalg/src/vector.hpp"
#include "test_support/cpu/hash_bytes.hpp"

namespace zanbrel {
namespace {

using testing::HashBytes;

// Node-type ids as the catalogue gives them; the hand-written streams spell them out in hex.
constexpr uint64_t kFloatConstant = 0x383cdef3;
constexpr uint64_t kFloatAdd = 0x457d0a3e;
constexpr uint64_t kInput = 0x19e91dd3;
constexpr uint64_t kStreamMap = 0x9fbdedf6;
// FloatSubtract and StreamFold are taken from the catalogue at run time rather than written as
// constants, so the streams that use them are built with HashBytes::u64 instead of hand-written
// bytes.
const uint64_t kFloatSubtract = node_kind_info(NodeKind::FloatSubtract).id;
const uint64_t kStreamFold = node_kind_info(NodeKind::StreamFold).id;

// Variant numbers that resolve feeds for a bound Type, after the presence word and before the
// payload bits.
constexpr uint64_t kFloatVariant = 27;
constexpr uint64_t kIntVariant = 34;

// A constant's stream is its node-type id as 8 little-endian bytes, followed by the value's hash
// form.
ComputationHash float_constant(float v) { return ComputationHash::of_constant(kFloatConstant, v); }
// An Input node's own stream holds only the node-type id, and its id goes into the input-id set
// instead. So every Input node has the same digest64 until resolve.
ComputationHash input_node(u128 id) { return ComputationHash::of_input_node(kInput, id); }

// Builds an InputMap from id/value pairs, for the resolve cases.
InputMap bind(std::initializer_list<std::pair<u128, SharedValue>> values) {
  InputBindings bindings;
  for (const auto& [id, value] : values) bindings.emplace(id, value);
  return InputMap::from_bindings(std::move(bindings));
}
// Wraps a Float in a shared Type. Resolve feeds a bound value only when it is held as a Type (see
// the "another type" case below).
SharedValue float_value(float v) {
  return SharedValue::of(std::make_shared<Type>(Type::make<TypeKind::Float>(v)));
}

// Copies the set in its iteration order, so the comparisons below also check that the ids are
// ascending.
std::vector<u128> ids_of(const ComputationHash& hash) {
  return {hash.input_ids().begin(), hash.input_ids().end()};
}

// Pins the hand-written ids to the catalogue, so a renumbered kind fails here rather than as an
// unexplained digest mismatch further down.
TEST(ComputationHash, CatalogueIdsAreTheOnesTheStreamsSpellOut) {
  EXPECT_EQ(node_kind_info(NodeKind::FloatConstant).id, kFloatConstant);
  EXPECT_EQ(node_kind_info(NodeKind::FloatAdd).id, kFloatAdd);
  EXPECT_EQ(node_kind_info(NodeKind::Input).id, kInput);
  EXPECT_EQ(node_kind_info(NodeKind::StreamMap).id, kStreamMap);
}

// Each stream is the FloatConstant id as 8 little-endian bytes, followed by the float's 4 raw
// bits, low byte first.
TEST(ComputationHash, WorkedStreamsGiveTheOneShotDigests) {
  HashBytes one =
      HashBytes{}.raw({0xf3, 0xde, 0x3c, 0x38, 0, 0, 0, 0}).raw({0x00, 0x00, 0x80, 0x3f});
  HashBytes two_and_a_half =
      HashBytes{}.raw({0xf3, 0xde, 0x3c, 0x38, 0, 0, 0, 0}).raw({0x00, 0x00, 0x20, 0x40});
  ComputationHash a = float_constant(1.0f);
  ComputationHash b = float_constant(2.5f);
  EXPECT_EQ(a.digest64(), one.digest64());
  EXPECT_EQ(b.digest64(), two_and_a_half.digest64());

  // of_inputs feeds the kind id and then each child's 64-bit digest in slot order. That is 8 + 8 +
  // 8 bytes, which is why the size must be 24.
  ComputationHash sum = ComputationHash::of_inputs(kFloatAdd, a, b);
  HashBytes sum_bytes = HashBytes{}
                            .raw({0x3e, 0x0a, 0x7d, 0x45, 0, 0, 0, 0})
                            .u64(one.digest64())
                            .u64(two_and_a_half.digest64());
  ASSERT_EQ(sum_bytes.bytes.size(), 24u);
  EXPECT_EQ(sum.digest64(), sum_bytes.digest64());
  // Constants add no ids, so the set of the sum stays empty.
  EXPECT_TRUE(sum.input_ids().empty());
  // With no Input below, the key is the 128-bit digest of the node's own bytes.
  auto key = sum.resolve(InputMap::create());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, sum_bytes.digest128());
}

// One constant kind: the hash under test, and the bytes expected after the 8-byte kind id.
struct ConstantCase {
  const char* name;
  ComputationHash hash;
  HashBytes expected;  // after the node-type id
};

TEST(ComputationHash, ConstantsFeedTheirValueInItsHashForm) {
  constexpr uint64_t kind = 0xabcdef12;
  const std::string long_text(1000, 'z');  // past XXH3's 240-byte one-shot path
  std::vector<ConstantCase> cases;
  auto add = [&](const char* name, ComputationHash hash, HashBytes expected) {
    cases.push_back({name, std::move(hash), std::move(expected)});
  };
  // A bool is fed as a single byte.
  add("bool", ComputationHash::of_constant(kind, true), HashBytes{}.raw({1}));
  add("i32", ComputationHash::of_constant(kind, int32_t{-2}), HashBytes{}.i32(-2));
  add("f32 NaN payload kept", ComputationHash::of_constant(kind, std::bit_cast<float>(0x7fc00001u)),
      HashBytes{}.le(0x7fc00001u, 4));
  add("string", ComputationHash::of_constant(kind, std::string("h\u00e9")),
      HashBytes{}.text("h\u00e9"));
  // The empty string feeds only the 0xFF byte that ends every string's UTF-8 bytes.
  add("empty string", ComputationHash::of_constant(kind, std::string()), HashBytes{}.raw({0xFF}));
  add("long string", ComputationHash::of_constant(kind, long_text), HashBytes{}.text(long_text));
  add("character", ComputationHash::of_constant(kind, Character::make("\u00e9").value()),
      HashBytes{}.text("\u00e9"));
  // Bytes carry a u64 length before their contents, so an empty value feeds just a count of 0.
  add("bytes", ComputationHash::of_constant(kind, Bytes::make(std::vector<uint8_t>{7, 0xFF})),
      HashBytes{}.u64(2).raw({7, 0xFF}));
  add("empty bytes", ComputationHash::of_constant(kind, Bytes::make(std::vector<uint8_t>{})),
      HashBytes{}.u64(0));
  // Integer vectors and bounds carry a u64 count of 2 before their coordinates, and each Bounds2i
  // corner carries its own. Float points, bounds and colours feed their floats with no count.
  add("vector2i", ComputationHash::of_constant(kind, Vector2i(3, -4)),
      HashBytes{}.u64(2).i32(3).i32(-4));
  add("bounds2i", ComputationHash::of_constant(kind, Bounds2i{{1, 2}, {3, 4}}),
      HashBytes{}.u64(2).i32(1).i32(2).u64(2).i32(3).i32(4));
  add("point2f", ComputationHash::of_constant(kind, Point2f(1.5f, -0.0f)),
      HashBytes{}.f32(1.5f).f32(-0.0f));
  add("bounds2f", ComputationHash::of_constant(kind, Bounds2f{{0.5f, 1}, {2, 3}}),
      HashBytes{}.f32(0.5f).f32(1).f32(2).f32(3));
  add("rgba", ComputationHash::of_constant(kind, RGBA{0.1f, 0.2f, 0.3f, 1.0f}),
      HashBytes{}.f32(0.1f).f32(0.2f).f32(0.3f).f32(1.0f));
  // Only the nine matrix floats are fed. For translation(2, -3) these are 1 0 2, 0 1 -3, 0 0 1,
  // and the stored inverse is left out.
  add("transform2 without its inverse",
      ComputationHash::of_constant(kind, Transform2::translation(2, -3)),
      HashBytes{}.f32(1).f32(0).f32(2).f32(0).f32(1).f32(-3).f32(0).f32(0).f32(1));
  // make_u128(5, 9) has high half 5 and low half 9, and the id is fed low half first: u64(9), then
  // u64(5).
  add("image id", ComputationHash::of_constant(kind, UniqueId{make_u128(5, 9)}),
      HashBytes{}.u64(9).u64(5));
  add("int list", ComputationHash::of_constant(kind, std::vector<int32_t>{1, -1}),
      HashBytes{}.u64(2).i32(1).i32(-1));
  add("empty float list", ComputationHash::of_constant(kind, std::vector<float>{}),
      HashBytes{}.u64(0));
  // The list count 1 comes first, then the point's own count 2, then its coordinates.
  add("point2i list", ComputationHash::of_constant(kind, std::vector<Point2i>{{1, 2}}),
      HashBytes{}.u64(1).u64(2).i32(1).i32(2));
  add("transform2 list",
      ComputationHash::of_constant(kind, std::vector<Transform2>{Transform2::scale(2, 3)}),
      HashBytes{}.u64(1).f32(2).f32(0).f32(0).f32(0).f32(3).f32(0).f32(0).f32(0).f32(1));

  // Puts the kind id in front of each expected tail. With no Input below, resolving against an
  // empty map must give the 128-bit digest of exactly those bytes.
  for (const ConstantCase& c : cases) {
    HashBytes full = HashBytes{}.u64(kind);
    full.bytes.insert(full.bytes.end(), c.expected.bytes.begin(), c.expected.bytes.end());
    EXPECT_EQ(c.hash.digest64(), full.digest64()) << c.name;
    EXPECT_EQ(c.hash.resolve(InputMap::create()).value(), full.digest128()) << c.name;
  }
}

TEST(ComputationHash, KeysDependOnStructureAndConstantsOnly) {
  // Every hash here is free of Input ids, so resolving against an empty map cannot fail.
  auto key = [](const ComputationHash& h) { return h.resolve(InputMap::create()).value(); };
  // Built twice from scratch: nothing else (such as node ids) takes part.
  EXPECT_EQ(key(ComputationHash::of_inputs(kFloatAdd, float_constant(1.5f), float_constant(2.0f))),
            key(ComputationHash::of_inputs(kFloatAdd, float_constant(1.5f), float_constant(2.0f))));
  // Raw float bits are fed, so 0.0 and -0.0 give different keys even though they compare equal as
  // floats.
  EXPECT_NE(key(float_constant(0.0f)), key(float_constant(-0.0f)));
  // Children are fed in slot order, so swapping the operands of a subtraction changes the key.
  EXPECT_NE(
      key(ComputationHash::of_inputs(kFloatSubtract, float_constant(1.0f), float_constant(2.0f))),
      key(ComputationHash::of_inputs(kFloatSubtract, float_constant(2.0f), float_constant(1.0f))));
  EXPECT_NE(
      key(ComputationHash::of_inputs(kFloatSubtract, float_constant(1.0f), float_constant(2.0f))),
      key(ComputationHash::of_inputs(kFloatAdd, float_constant(1.0f), float_constant(2.0f))));
  // A kind without slots or value: only its id.
  EXPECT_EQ(key(ComputationHash::of_node_type(0x1234)), HashBytes{}.u64(0x1234).digest128());
}

TEST(ComputationHash, InputNodesDifferOnlyInTheirIdSets) {
  const u128 x = make_u128(1, 2);
  const u128 y = make_u128(3, 4);
  ComputationHash a = input_node(x);
  ComputationHash b = input_node(y);
  HashBytes own = HashBytes{}.raw({0xd3, 0x1d, 0xe9, 0x19, 0, 0, 0, 0});
  // Both Input nodes feed the same bytes; only their id sets tell them apart.
  EXPECT_EQ(a.digest64(), own.digest64());
  EXPECT_EQ(b.digest64(), own.digest64());
  EXPECT_EQ(ids_of(a), std::vector<u128>{x});
  EXPECT_EQ(ids_of(b), std::vector<u128>{y});

  // The sets travel up; the parent's stream is the same whichever Input sits below.
  ComputationHash over_a = ComputationHash::of_inputs(kFloatAdd, a, float_constant(1));
  ComputationHash over_b = ComputationHash::of_inputs(kFloatAdd, float_constant(1), b);
  // over_a's stream holds the Input's shared digest in its slot. The id x rides up in the set and
  // is not in the stream.
  EXPECT_EQ(ids_of(over_a), std::vector<u128>{x});
  EXPECT_EQ(
      over_a.digest64(),
      HashBytes{}.u64(kFloatAdd).u64(own.digest64()).u64(float_constant(1).digest64()).digest64());
  // The parent's set is the union of both children's sets, in ascending order.
  EXPECT_EQ(ids_of(ComputationHash::of_inputs(kFloatAdd, over_a, over_b)),
            (std::vector<u128>{x, y}));
}

TEST(ComputationHash, ResolveFeedsPresenceAndTheBoundValue) {
  const u128 x = make_u128(0x1111, 0x2222);
  ComputationHash hash = input_node(x);
  HashBytes own = HashBytes{}.u64(kInput);
  HashBytes bound = own;
  // For each id in its set, resolve appends the 16-byte id and a presence word. When bound, 1 is
  // followed by the variant and the payload bits; when unbound, only 0 is appended.
  bound.u128(x).u64(1).u64(kFloatVariant).f32(2.5f);
  HashBytes unbound = own;
  unbound.u128(x).u64(0);

  struct Case {
    const char* name;
    InputMap map;
    u128 expected;
  };
  // A binding under another id, or a value that is not a Type, is fed exactly as if nothing were
  // bound.
  const Case cases[] = {
      {"bound to a Type", bind({{x, float_value(2.5f)}}), bound.digest128()},
      {"nothing bound", InputMap::create(), unbound.digest128()},
      {"bound to another id only", bind({{x + 1, float_value(2.5f)}}), unbound.digest128()},
      {"bound to a value of another type",
       bind({{x, SharedValue::of(std::make_shared<float>(2.5f))}}), unbound.digest128()},
  };
  for (const Case& c : cases) {
    auto key = hash.resolve(c.map);
    ASSERT_TRUE(key.has_value()) << c.name;
    EXPECT_EQ(*key, c.expected) << c.name;
  }
  // The bound payload reaches the key: 2.5 and 3.0 give different keys.
  EXPECT_NE(hash.resolve(bind({{x, float_value(2.5f)}})).value(),
            hash.resolve(bind({{x, float_value(3.0f)}})).value());
  // Resolving leaves the stored hash untouched.
  EXPECT_EQ(hash.digest64(), own.digest64());
  EXPECT_EQ(ids_of(hash), std::vector<u128>{x});
}

// The stream still carries the Input's digest in both slots, but the set holds x once, so its
// binding is appended only once.
TEST(ComputationHash, ASharedInputIsHeldAndResolvedOnce) {
  const u128 x = 77;
  ComputationHash input = input_node(x);
  ComputationHash twice = ComputationHash::of_inputs(kFloatAdd, input, input);
  EXPECT_EQ(ids_of(twice), std::vector<u128>{x});
  HashBytes expected = HashBytes{}.u64(kFloatAdd).u64(input.digest64()).u64(input.digest64());
  // The Int 6 is fed as 4 bytes after the Int variant number.
  expected.u128(x).u64(1).u64(kIntVariant).i32(6);
  auto bound = SharedValue::of(std::make_shared<Type>(Type::make<TypeKind::Int>(6)));
  EXPECT_EQ(twice.resolve(bind({{x, bound}})).value(), expected.digest128());
}

TEST(ComputationHash, IdsResolveInAscendingNumericOrder) {
  // Ordered by the whole 128-bit number, not by either half alone, whatever order they were met in.
  const u128 high = make_u128(1, 0);
  // low is 2^64 - 1, so it sorts below high (2^64) even though its low half is the largest
  // possible. middle is 5, so the order is middle, low, high.
  const u128 low = make_u128(0, ~uint64_t{0});
  const u128 middle = make_u128(0, 5);
  ComputationHash hash = ComputationHash::of_inputs(
      kFloatAdd, ComputationHash::of_inputs(kFloatAdd, input_node(high), input_node(low)),
      input_node(middle));
  EXPECT_EQ(ids_of(hash), (std::vector<u128>{middle, low, high}));

  HashBytes expected = HashBytes{}.u64(kFloatAdd);
  // Every Input node has the same digest64, so input_node(0) gives the same slot words as the
  // inputs the hash was actually built from.
  expected.u64(ComputationHash::of_inputs(kFloatAdd, input_node(0), input_node(0)).digest64());
  expected.u64(input_node(0).digest64());
  // Nothing is bound, so each id in ascending order is followed by the 0 presence word.
  expected.u128(middle).u64(0).u128(low).u64(0).u128(high).u64(0);
  EXPECT_EQ(hash.resolve(InputMap::create()).value(), expected.digest128());
}

TEST(ComputationHash, BodyParametersLeaveTheSetAndEnterTheStream) {
  const u128 item = make_u128(9, 1);
  const u128 other_item = make_u128(9, 2);
  const u128 outer = make_u128(0, 3);
  ComputationHash stream = float_constant(0);

  // Hashes a StreamMap over the stream and then folds in the body, with item_id as its single
  // parameter.
  auto stream_map = [&](const ComputationHash& body, u128 item_id) {
    ComputationHash hash = ComputationHash::of_inputs(kStreamMap, stream);
    hash.combining_body(body, {item_id});
    return hash;
  };
  // Body without the item: nothing for it, whichever item graph sits in the slot.
  ComputationHash plain_body =
      ComputationHash::of_inputs(kFloatAdd, float_constant(1), float_constant(2));
  // The plain body's set lacks the item, so nothing is appended for it, and any item id gives the
  // same digest.
  EXPECT_EQ(stream_map(plain_body, item).digest64(), stream_map(plain_body, other_item).digest64());
  EXPECT_EQ(
      stream_map(plain_body, item).digest64(),
      HashBytes{}.u64(kStreamMap).u64(stream.digest64()).u64(plain_body.digest64()).digest64());

  // Body using the item and an outer Input: the item's id is fed into the body's stream, the
  // outer id stays in the set.
  ComputationHash body = ComputationHash::of_inputs(kFloatAdd, input_node(item), input_node(outer));
  ComputationHash mapped = stream_map(body, item);
  // The body's stream plus the 16-byte item id, which moves out of the body's set and into its
  // bytes. The digest64 of this fills the map's body slot.
  HashBytes body_bytes =
      HashBytes{}.u64(kFloatAdd).u64(input_node(0).digest64()).u64(input_node(0).digest64());
  body_bytes.u128(item);
  EXPECT_EQ(
      mapped.digest64(),
      HashBytes{}.u64(kStreamMap).u64(stream.digest64()).u64(body_bytes.digest64()).digest64());
  // The item no longer appears in the map's set; the outer id rides up unchanged.
  EXPECT_EQ(ids_of(mapped), std::vector<u128>{outer});
  EXPECT_EQ(ids_of(body), (std::vector<u128>{outer, item}));  // the body's own hash is untouched
  ComputationHash other_body =
      ComputationHash::of_inputs(kFloatAdd, input_node(other_item), input_node(outer));
  // The item's id is fed into the body's stream, so a different item id gives a different digest.
  EXPECT_NE(mapped.digest64(), stream_map(other_body, other_item).digest64());

  // The item is never looked up: with only it below, a poisoned map is not touched.
  InputMap poisoned = InputMap::create();
  poisoned.poison_for_testing();
  EXPECT_TRUE(stream_map(input_node(item), item).resolve(poisoned).has_value());
}

TEST(ComputationHash, FoldFeedsTheAccumulatorBeforeTheItem) {
  const u128 accumulator = make_u128(0, 2);
  const u128 item = make_u128(0, 1);  // smaller: set order must not decide the feeding order
  ComputationHash body =
      ComputationHash::of_inputs(kFloatAdd, input_node(item), input_node(accumulator));
  ComputationHash fold =
      ComputationHash::of_inputs(kStreamFold, float_constant(0), float_constant(1));
  // Parameters are fed in this list order, accumulator then item, even though item is numerically
  // smaller.
  fold.combining_body(body, {accumulator, item});

  HashBytes body_bytes =
      HashBytes{}.u64(kFloatAdd).u64(input_node(0).digest64()).u64(input_node(0).digest64());
  body_bytes.u128(accumulator).u128(item);
  HashBytes expected = HashBytes{}
                           .u64(kStreamFold)
                           .u64(float_constant(0).digest64())
                           .u64(float_constant(1).digest64());
  expected.u64(body_bytes.digest64());
  EXPECT_EQ(fold.digest64(), expected.digest64());
  // Both parameters leave the set, so nothing remains for resolve to look up.
  EXPECT_TRUE(fold.input_ids().empty());
}

TEST(ComputationHash, OnlyHashesWithInputsNeedTheInputMap) {
  InputMap poisoned = InputMap::create();
  poisoned.poison_for_testing();
  ComputationHash constant_only =
      ComputationHash::of_inputs(kFloatAdd, float_constant(1), float_constant(2));
  // An empty set means the map is never read, so the poisoned map gives the same key as an empty
  // one.
  EXPECT_EQ(constant_only.resolve(poisoned).value(),
            constant_only.resolve(InputMap::create()).value());

  // The Input id 5 forces a read of the poisoned map, and that read fails with LockFailed.
  auto failed =
      ComputationHash::of_inputs(kFloatAdd, float_constant(1), input_node(5)).resolve(poisoned);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<errors::LockFailed>());
}

}  // namespace
}  // namespace zanbrel
