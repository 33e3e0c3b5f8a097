// Vector2f from and to its components, copied bit for bit: -0.0 and NaN payloads survive.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Vector2fX&, NodeRun& r) {
  return component_run<TypeKind::Vector2f, &Vector2f::x>(r);
}
Result<Type> run(const nodes::Vector2fY&, NodeRun& r) {
  return component_run<TypeKind::Vector2f, &Vector2f::y>(r);
}

Result<Type> run(const nodes::Vector2fFromComponents&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Vector2f>(Vector2f{x, y});
}

}  // namespace zanbrel::node_runs
