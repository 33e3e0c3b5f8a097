// The body of the from-components nodes: N Float inputs, checked in slot order, stored unchanged
// (no clamping, range or NaN check) as the fields of the output value in slot order.
//
//   Result<Type> run(const nodes::XYZAFromComponents&, NodeRun& r) {
//     return from_floats_run<TypeKind::XYZA, 4>(r);
//   }
#pragma once

#include <array>
#include <cstddef>
#include <tuple>

#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

template <TypeKind Out, size_t N>
Result<Type> from_floats_run(NodeRun& r) {
  std::array<float, N> values{};
  for (size_t i = 0; i < N; ++i) values[i] = ZB_TRY(r.input<TypeKind::Float>(i));
  return Type::make<Out>(std::apply([](auto... v) { return PayloadOf<Out>{v...}; }, values));
}

}  // namespace zanbrel
