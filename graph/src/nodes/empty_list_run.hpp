// The body of the runs of the kinds that yield an empty list of one list kind.
#pragma once

#include "graph/src/nodes/node_run.hpp"
#include "graph/src/value/generic_list.hpp"

namespace zanbrel {

template <TypeKind ListKind>
Result<Type> empty_list_run() {
  return Type::make<ListKind>(GenericList());
}

}  // namespace zanbrel
