// Vector3f from and to its components, copied bit for bit: -0.0 and NaN payloads survive.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/component_run.hpp"

namespace zanbrel::node_runs {

Result<Type> run(const nodes::Vector3fX&, NodeRun& r) {
  return component_run<TypeKind::Vector3f, &Vector3f::x>(r);
}
Result<Type> run(const nodes::Vector3fY&, NodeRun& r) {
  return component_run<TypeKind::Vector3f, &Vector3f::y>(r);
}
Result<Type> run(const nodes::Vector3fZ&, NodeRun& r) {
  return component_run<TypeKind::Vector3f, &Vector3f::z>(r);
}

Result<Type> run(const nodes::Vector3fFromComponents&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  const float z = ZB_TRY(r.input<TypeKind::Float>(2));
  return Type::make<TypeKind::Vector3f>(Vector3f{x, y, z});
}

}  // namespace zanbrel::node_runs
