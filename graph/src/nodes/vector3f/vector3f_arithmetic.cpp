// Vector3fAdd and Vector3fNormalize.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"
#include "graph/src/nodes/vector_sum_run.hpp"

namespace zanbrel::node_runs {

// This is the same shared sum as Vector2fAdd, over three components.
Result<Type> run(const nodes::Vector3fAdd&, NodeRun& r) {
  return vector_sum_run<TypeKind::Vector3f>(r);
}

// A zero-length input gets whatever geometry::normalized returns for it; this run adds no check.
Result<Type> run(const nodes::Vector3fNormalize&, NodeRun& r) {
  const Vector3f vector = ZB_TRY(r.input<TypeKind::Vector3f>(0));
  return Type::make<TypeKind::Vector3f>(geometry::normalized(vector));
}

}  // namespace zanbrel::node_runs
