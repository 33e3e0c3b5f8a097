// Values and error texts shared by the node tests: small builders for the scalar and list
// values the tests feed to node computations.
#pragma once

#include <string>
#include <vector>

#include "graph/src/value/type.hpp"

namespace zanbrel::test {

inline Type int_value(int32_t v) { return Type::make<TypeKind::Int>(v); }
inline Type float_value(float v) { return Type::make<TypeKind::Float>(v); }
inline Type string_value(std::string v) { return Type::make<TypeKind::String>(std::move(v)); }
inline Type int_list(const std::vector<int32_t>& values) {
  std::vector<Type> items;
  for (int32_t v : values) items.push_back(int_value(v));
  return Type::make<TypeKind::IntList>(GenericList::from_vector(items));
}

// The ints of an IntList value: -999 alone when it is not one, -1000 for a non-Int item.
inline std::vector<int32_t> ints_of(const Type& value) {
  const GenericList* list = value.get_if<TypeKind::IntList>();
  if (!list) return {-999};
  std::vector<int32_t> out;
  for (const Type& item : *list) out.push_back(item.as_int().value_or(-1000));
  return out;
}

// The display text of a failure, or "(no error)".
inline std::string error_text(const Result<Type>& result) {
  return result ? "(no error)" : result.error().message();
}

}  // namespace zanbrel::test
