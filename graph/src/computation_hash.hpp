// The structural hash every graph node carries, and its resolution into a result-cache key.
//
// A node's hash is built once, bottom up, when the node is built: the node-type id, then either
// its constant value, or the 64-bit digests of its inputs' hashes in slot order. The ids of the
// Input nodes below travel beside the stream in a sorted set, so the values bound to them enter
// only when the hash is resolved against an input map. The key therefore depends on node kinds,
// slot order, constants, the set of Input ids and their bound values, never on other node ids.
//
// A hash is an immutable value once built; copies are independent. Reading and resolving it is
// safe from any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "kit/src/int128.hpp"

namespace zanbrel {

class Context;
class InputMap;

namespace computation_hash_detail {
template <class V>
concept SelfHashing = requires(const V& v, Hasher& h) {
  v.hash(h);
};
}  // namespace computation_hash_detail

class ComputationHash {
 public:
  // Empty stream (XXH3, seed 0) and no Input ids.
  ComputationHash() = default;

  // A fresh hash with the node-type id fed as 8 bytes: the start of every node's hash.
  static ComputationHash of_node_type(uint64_t node_type_id);
  // A kind with input slots: each input's hash combined, in slot order.
  template <std::same_as<ComputationHash>... Inputs>
  static ComputationHash of_inputs(uint64_t node_type_id, const Inputs&... inputs) {
    ComputationHash hash = of_node_type(node_type_id);
    (hash.combining(inputs), ...);
    return hash;
  }
  // An Input node: only its own id, in the set; nothing but the node-type id is fed.
  static ComputationHash of_input_node(uint64_t node_type_id, u128 own_id);
  // A constant kind: the value in its hash form after the node-type id (see feed_constant).
  template <class V>
  static ComputationHash of_constant(uint64_t node_type_id, const V& value) {
    ComputationHash hash = of_node_type(node_type_id);
    hash.feed_constant(value);
    return hash;
  }

  // Unions `other`'s Input ids into this set and feeds the 64-bit digest of `other`'s stream.
  void combining(const ComputationHash& other);

  // Folds in the hash of a body sub-graph evaluated per item. Each parameter id, in the order
  // given, that the body's set still holds leaves a copy of that set and is fed as 16 bytes into
  // the copy's stream; the copy is then combined. A parameter's bound value changes per item and
  // must stay out of the key; its identity must not.
  void combining_body(const ComputationHash& body, std::span<const u128> parameter_ids);
  void combining_body(const ComputationHash& body, std::initializer_list<u128> parameter_ids) {
    combining_body(body, std::span<const u128>(parameter_ids.begin(), parameter_ids.size()));
  }

  // Adds an Input node's id to the set (no bytes are fed).
  void insert_input_id(u128 id);

  // Feeds a constant's value: a bool as 1 byte, an i32 as 4, an f32 as its raw bits, text as
  // UTF-8 then 0xFF, a value with its own hash(Hasher&) through it, and a list as its element
  // count (8 bytes) then each element in its own form, with no per-element variant index.
  template <class V>
  void feed_constant(const V& value) {
    if constexpr (std::same_as<V, bool>) {
      hasher_.write_bool(value);
    } else if constexpr (std::same_as<V, int32_t>) {
      hasher_.write_i32(value);
    } else if constexpr (std::same_as<V, float>) {
      hasher_.write_f32(value);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
      hasher_.write_str(std::string_view(value));
    } else if constexpr (computation_hash_detail::SelfHashing<V>) {
      value.hash(hasher_);
    } else if constexpr (std::ranges::sized_range<const V>) {
      hasher_.write_usize(std::ranges::size(value));
      for (const auto& element : value) feed_constant(element);
    } else {
      static_assert(sizeof(V) == 0, "no constant hash form for this type");
    }
  }

  // The node's own bytes so far, for feeding values that have no constant form above.
  Hasher& hasher() { return hasher_; }
  const Hasher& hasher() const { return hasher_; }
  // XXH3-64 of everything fed: what a parent feeds for this input.
  uint64_t digest64() const { return hasher_.digest64(); }
  // The ids of the Input nodes below, ascending, without duplicates.
  std::span<const u128> input_ids() const { return input_ids_; }

  // The 128-bit cache key: for each Input id, ascending, its 16 bytes, then 8 bytes 1 and the
  // bound Type value's hash, or 8 bytes 0 when nothing (or a value of another type) is bound;
  // then XXH3-128 of the whole stream. This hash is left as it was. Fails only when a lookup
  // fails (LockFailed on a poisoned input map); with no Input ids the map is never touched.
  Result<u128> resolve(const Context& context) const;
  Result<u128> resolve(const InputMap& inputs) const;

 private:
  Hasher hasher_;
  std::vector<u128> input_ids_;  // sorted, unique
};

}  // namespace zanbrel
