// GenericList: the payload of the list variants, an immutable ordered sequence of values whose
// copies share their storage. Typed views check every item before handing out payloads.
//
// Lists whose items all have one small variant (Int, Float, Point2f, Point2i, String, Character)
// keep only the payloads, packed, and make each item's value when it is read; other lists keep
// the values themselves. The storage is never observable: items, order, hashes and typed reads
// are the same either way, and a list falls back to keeping values when an item of another
// variant is appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/src/character.hpp"
#include "graph/src/value/opaque_payloads.hpp"
#include "graph/src/value/type_kind.hpp"
#include "kit/src/collections/persistent_vector.hpp"
#include "kit/src/error.hpp"
#include "kit/src/int128.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

class Type;
struct Bounds2iWrapped;
struct Transform2;
template <class T>
class TypedGenericList;

namespace generic_list_detail {

// The payloads of items that all have variant K.
template <TypeKind K, class P>
struct Packed {
  static constexpr TypeKind kKind = K;
  using Payload = P;
  PersistentVector<P> items;
};

// Characters as Character::packed() codes; a code whose lowest byte is 0xFF stands for the
// longer character at index (code >> 8) of `long_texts`. Those are rare, so they are kept out of
// line (null while there are none) and a list value stays small.
struct PackedCharacters {
  PersistentVector<uint64_t> codes;
  std::shared_ptr<const PersistentVector<Character>> long_texts;
};

// What a list of kept values notes about its items as they go in: the ids of the shared objects
// (see SharedHeld) whose bytes it has counted, so that each is counted with the first item that
// holds it, and whether an item is a stream or holds one. Up to Kept::kMaxCountedShared ids are
// remembered; an object met when that many are, is counted with every item that holds it.
struct KeptNotes {
  std::vector<UniqueId> counted;
  bool holds_stream = false;
};

// Values kept whole, with their notes (null while there is nothing to note). The notes sit behind
// a pointer so that a list, and so every value, stays as small as the packed storages make it.
struct Kept {
  static constexpr size_t kMaxCountedShared = 64;
  PersistentVector<Type> items;
  std::shared_ptr<const KeptNotes> notes;
};

using Items = std::variant<Kept, Packed<TypeKind::Int, int32_t>, Packed<TypeKind::Float, float>,
                           Packed<TypeKind::Point2f, Point2f>, Packed<TypeKind::Point2i, Point2i>,
                           Packed<TypeKind::String, std::string>, PackedCharacters>;

}  // namespace generic_list_detail

class GenericList {
 public:
  // Collects items one by one and makes the list once at the end, choosing its storage.
  class Builder;

  GenericList() = default;
  static GenericList from_vector(const std::vector<Type>& items);

  size_t size() const;
  bool empty() const { return size() == 0; }
  // A copy of item i; requires i < size().
  Type operator[](size_t i) const;
  // This list with `item` after its items; the list itself is unchanged and shares its storage
  // with the result.
  GenericList push_back(Type item) const;

  // The variant every item has when the list keeps its items packed, else nothing (an empty list
  // or one that keeps values, whatever they are).
  std::optional<TypeKind> packed_kind() const;

  // Bytes of the items as the list stores them: each packed payload (with a text's characters,
  // and a long character's copy with its text), or each kept value with what it holds. Counted as
  // the list is made, each item once when it goes in, so telling it costs the same for any list.
  // Storage shared with other lists, or held by several items, counts each time, except an object
  // items name as shared (a font of styled characters), which counts once; the sum stops at
  // UINT64_MAX.
  uint64_t held_bytes() const { return held_; }
  // Whether an item is a stream or holds one, at any depth. Noted as the list is made, like its
  // bytes, so that the result cache can refuse such a list without walking it. Only a list that
  // keeps values can: no packed variant is a stream or holds one.
  bool holds_stream() const;

  // A digest of the items' complete hashes in list order, kept as the list is made so that
  // hashing a list costs the same at any length: each item extends it by one step, the digest
  // so far and the item's hash bytes through XXH3-128, from 0 for the empty list. Lists with
  // equal items have equal digests however they were made and stored.
  u128 content_digest() const { return make_u128(digest_high_, digest_low_); }

  // In-order iteration over copies of the items.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Type;
    using difference_type = std::ptrdiff_t;
    using reference = Type;
    using pointer = void;
    iterator() = default;
    iterator(const GenericList* list, size_t i) : list_(list), i_(i) {}
    Type operator*() const;
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const GenericList* list_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

  // Views whose every item has the element variant, else InvalidInput
  // "expected every item in GenericList to have type {}".
  Result<TypedGenericList<int32_t>> as_int_list() const;
  Result<TypedGenericList<float>> as_float_list() const;
  Result<TypedGenericList<Bounds2iWrapped>> as_bounds2i_list() const;
  Result<TypedGenericList<Transform2>> as_transform2_list() const;
  Result<TypedGenericList<Opaque<ProfiledColor>>> as_profiled_color_list() const;
  Result<TypedGenericList<Opaque<StyledCharacter>>> as_styled_character_list() const;

 private:
  GenericList(generic_list_detail::Items items, uint64_t held, u128 digest)
      : items_(std::move(items)),
        held_(held),
        digest_low_(low_half(digest)),
        digest_high_(high_half(digest)) {}
  generic_list_detail::Items items_;
  uint64_t held_ = 0;
  // Two halves rather than a u128, whose 16-byte alignment would widen every value.
  uint64_t digest_low_ = 0;
  uint64_t digest_high_ = 0;
};

class GenericList::Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  void push_back(Type item);
  GenericList finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zanbrel
