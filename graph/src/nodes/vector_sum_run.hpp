// The body of the runs that add two vectors of one variant componentwise; integer sums wrap.
#pragma once

#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

template <TypeKind K>
Result<Type> vector_sum_run(NodeRun& r) {
  const PayloadOf<K> lhs = ZB_TRY(r.input<K>(0));
  const PayloadOf<K> rhs = ZB_TRY(r.input<K>(1));
  return Type::make<K>(lhs + rhs);
}

}  // namespace zanbrel
