// The body of the component getters of vectors and colours: one stored field of the input,
// returned bit for bit (no rounding, clamping or reordering).
//
//   Result<Type> run(const nodes::Vector2fX&, NodeRun& r) {
//     return component_run<TypeKind::Vector2f, &Vector2f::x>(r);
//   }
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

// The field `Field` of the input of variant `In`, as Float (Int for integer fields).
template <TypeKind In, auto Field>
Result<Type> component_run(NodeRun& r) {
  const PayloadOf<In> value = ZB_TRY(r.input<In>(0));
  const auto field = value.*Field;
  if constexpr (std::same_as<std::remove_cvref_t<decltype(field)>, int32_t>) {
    return Type::make<TypeKind::Int>(field);
  } else {
    return Type::make<TypeKind::Float>(field);
  }
}

}  // namespace zanbrel
