// Vector2fAdd, Vector2fScalarMultiply and Vector2fNormalize.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"
#include "graph/src/nodes/vector_sum_run.hpp"

namespace zanbrel::node_runs {

// Both slots must be Vector2f; the sum is componentwise, so (1, 2) and (3, 4) give (4, 6).
Result<Type> run(const nodes::Vector2fAdd&, NodeRun& r) {
  return vector_sum_run<TypeKind::Vector2f>(r);
}

// Each component is multiplied by the scalar: (1, 2) with 3 gives (3, 6).
Result<Type> run(const nodes::Vector2fScalarMultiply&, NodeRun& r) {
  const Vector2f vector = ZB_TRY(r.input<TypeKind::Vector2f>(0));
  const float scalar = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Vector2f>(vector * scalar);
}

// This run adds no check of its own; a zero-length input gets whatever geometry::normalized
// returns.
Result<Type> run(const nodes::Vector2fNormalize&, NodeRun& r) {
  const Vector2f vector = ZB_TRY(r.input<TypeKind::Vector2f>(0));
  return Type::make<TypeKind::Vector2f>(geometry::normalized(vector));
}

}  // namespace zanbrel::node_runs
