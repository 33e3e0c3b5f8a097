// GenericList: the payload of the list variants, an immutable ordered sequence of values whose
// copies share their storage. Typed views check every item before handing out payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/src/value/opaque_payloads.hpp"
#include "kit/src/collections/persistent_vector.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

class Type;
struct Bounds2iWrapped;
struct Transform2;
template <class T>
class TypedGenericList;

class GenericList {
 public:
  GenericList() = default;
  explicit GenericList(PersistentVector<Type> items) : items_(std::move(items)) {}
  static GenericList from_vector(const std::vector<Type>& items);

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Requires i < size().
  const Type& operator[](size_t i) const { return items_[i]; }
  // In-order iteration over references to the items; the count is size().
  const PersistentVector<Type>& iter() const { return items_; }
  PersistentVector<Type>::iterator begin() const { return items_.begin(); }
  PersistentVector<Type>::iterator end() const { return items_.end(); }

  // Views whose every item has the element variant, else InvalidInput
  // "expected every item in GenericList to have type {}".
  Result<TypedGenericList<int32_t>> as_int_list() const;
  Result<TypedGenericList<float>> as_float_list() const;
  Result<TypedGenericList<Bounds2iWrapped>> as_bounds2i_list() const;
  Result<TypedGenericList<Transform2>> as_transform2_list() const;
  Result<TypedGenericList<Opaque<ProfiledColor>>> as_profiled_color_list() const;
  Result<TypedGenericList<Opaque<StyledCharacter>>> as_styled_character_list() const;

 private:
  PersistentVector<Type> items_;
};

}  // namespace zanbrel
