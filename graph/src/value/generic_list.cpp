// Making lists and their typed views.
#include "graph/src/value/generic_list.hpp"

#include <fmt/format.h>

#include "graph/src/value/type.hpp"
#include "graph/src/value/typed_generic_list.hpp"

namespace zanbrel {

namespace {

// A view over `list` when every item has variant K: a list filled with other values must fail
// here, because the view's extract is trusted by to_vec afterwards.
template <TypeKind K>
Result<TypedGenericList<PayloadOf<K>>> typed_view(const GenericList& list) {
  constexpr auto extract = [](const Type& item) -> const PayloadOf<K>* { return item.get_if<K>(); };
  for (const Type& item : list) {
    if (extract(item) == nullptr) {
      return invalid_input(fmt::format("expected every item in GenericList to have type {}",
                                       type_kind_info(K).name));
    }
  }
  return TypedGenericList<PayloadOf<K>>(list, +extract);
}

}  // namespace

GenericList GenericList::from_vector(const std::vector<Type>& items) {
  return GenericList(PersistentVector<Type>::from_range(items.begin(), items.end()));
}

Result<TypedGenericList<int32_t>> GenericList::as_int_list() const {
  return typed_view<TypeKind::Int>(*this);
}
Result<TypedGenericList<float>> GenericList::as_float_list() const {
  return typed_view<TypeKind::Float>(*this);
}
Result<TypedGenericList<Bounds2iWrapped>> GenericList::as_bounds2i_list() const {
  return typed_view<TypeKind::Bounds2i>(*this);
}
Result<TypedGenericList<Transform2>> GenericList::as_transform2_list() const {
  return typed_view<TypeKind::Transform2>(*this);
}
Result<TypedGenericList<Opaque<ProfiledColor>>> GenericList::as_profiled_color_list() const {
  return typed_view<TypeKind::ProfiledColor>(*this);
}
Result<TypedGenericList<Opaque<StyledCharacter>>> GenericList::as_styled_character_list() const {
  return typed_view<TypeKind::StyledCharacter>(*this);
}

}  // namespace zanbrel
