// The body of the runs of node kinds that map one or two scalar inputs of one type to a result
// by a plain operation. Inputs are unpacked in slot order, so the first slot of the wrong
// variant decides the error and nothing is computed after it.
//
//   Result<Type> run(const nodes::FloatAdd&, NodeRun& r) {
//     return binary_run<TypeKind::Float, TypeKind::Float, std::plus<float>{}>(r);
//   }
//
// The operation may return a plain payload or a Result of one; a failure is returned unchanged.
#pragma once

#include <utility>

#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

namespace scalar_run_detail {

template <TypeKind Out, class T>
Result<Type> output(T value) {
  return Type::make<Out>(std::move(value));
}
template <TypeKind Out, class T>
Result<Type> output(Result<T> value) {
  if (!value) return std::unexpected(std::move(value).error());
  return Type::make<Out>(std::move(*value));
}

}  // namespace scalar_run_detail

template <TypeKind In, TypeKind Out, auto Op>
Result<Type> unary_run(NodeRun& r) {
  auto a = ZB_TRY(r.input<In>(0));
  return scalar_run_detail::output<Out>(Op(std::move(a)));
}

template <TypeKind In, TypeKind Out, auto Op>
Result<Type> binary_run(NodeRun& r) {
  auto a = ZB_TRY(r.input<In>(0));
  auto b = ZB_TRY(r.input<In>(1));
  return scalar_run_detail::output<Out>(Op(std::move(a), std::move(b)));
}

}  // namespace zanbrel
