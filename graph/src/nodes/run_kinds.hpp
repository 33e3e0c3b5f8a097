// Short names of the value kinds that many runs unpack. They are declared once here rather than
// in each run file: a module's run files compile together in unity batches, where file-local
// copies of the same name would collide.
#pragma once

#include "graph/src/value/type_kind.hpp"

namespace zanbrel::node_runs {

inline constexpr TypeKind kBool = TypeKind::Bool;
inline constexpr TypeKind kInt = TypeKind::Int;
inline constexpr TypeKind kFloat = TypeKind::Float;

}  // namespace zanbrel::node_runs
