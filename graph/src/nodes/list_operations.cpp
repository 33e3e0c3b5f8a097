// Element access, length, extension and wrapping of generic lists.
#include "graph/src/nodes/list_operations.hpp"

#include <limits>

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

Result<Type> list_get(const Type& list, const Type& index) {
  // The index is checked first. A non-Int index, or a negative one, fails before the list slot is
  // read, so a bad list with index -1 reports IndexOutOfBounds.
  int32_t position = ZB_TRY(index.as_int());
  if (position < 0) return fail(errors::IndexOutOfBounds{});
  GenericList items = ZB_TRY(list.as_generic_list());
  // Position is non-negative here, so the cast keeps its value. Index 3 of a 3-item list fails.
  if (static_cast<size_t>(position) >= items.size()) return fail(errors::IndexOutOfBounds{});
  return items[static_cast<size_t>(position)];
}

Result<Type> list_first(const Type& list) {
  GenericList items = ZB_TRY(list.as_generic_list());
  if (items.empty()) return fail(errors::IndexOutOfBounds{});
  return items[0];
}

Result<int32_t> list_length_as_int(size_t count) {
  // Any count above 2147483647 gives an internal error instead of a negative Int.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return internal_error("list length exceeds the Int range");
  }
  return static_cast<int32_t>(count);
}

Result<Type> list_length(const Type& list) {
  GenericList items = ZB_TRY(list.as_generic_list());
  int32_t count = ZB_TRY(list_length_as_int(items.size()));
  return Type::make<TypeKind::Int>(count);
}

Result<Type> list_append(const Type& list, const Type& element) {
  // The list's own type definition is reused, so the result has the same list kind.
  TypeDefinition kind = list.type_definition();
  GenericList items = ZB_TRY(list.as_generic_list());
  return Type::list(std::move(kind), items.push_back(element));
}

Result<Type> object_to_list(const Type& object) {
  // The one-item list gets the type definition of `object` itself.
  return Type::list(object.type_definition(), GenericList().push_back(object));
}

}  // namespace zanbrel
