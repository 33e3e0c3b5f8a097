// Vector2i from and to its components.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

// The pointer to member picks which field component_run returns; slot 0 must be a Vector2i.
Result<Type> run(const nodes::Vector2iX&, NodeRun& r) {
  return component_run<TypeKind::Vector2i, &Vector2i::x>(r);
}
Result<Type> run(const nodes::Vector2iY&, NodeRun& r) {
  return component_run<TypeKind::Vector2i, &Vector2i::y>(r);
}

// Both slots must be Int; x is read first, so a bad slot 0 is the error reported.
Result<Type> run(const nodes::Vector2iFromComponents&, NodeRun& r) {
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  return Type::make<TypeKind::Vector2i>(Vector2i{x, y});
}

}  // namespace zanbrel::node_runs
