// Vector2iToVector2f and Vector2IntToVector2Float: the same conversion under two kinds, which
// differ only in name and id.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"

namespace zanbrel::node_runs {

namespace {

Result<Type> vector_to_float(NodeRun& r) {
  const Vector2i vector = ZB_TRY(r.input<TypeKind::Vector2i>(0));
  return Type::make<TypeKind::Vector2f>(geometry::to_float(vector));
}

}  // namespace

Result<Type> run(const nodes::Vector2iToVector2f&, NodeRun& r) { return vector_to_float(r); }
Result<Type> run(const nodes::Vector2IntToVector2Float&, NodeRun& r) { return vector_to_float(r); }

}  // namespace zanbrel::node_runs
