// Transform2Rotate, Transform2Scale and Transform2Translation: the input transform first, then
// the new step.
#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/geometry_math.hpp"

namespace zanbrel::node_runs {

// The transform in slot 0 is read before the Float angle in slot 1, so a wrong variant in slot 0
// is the error reported.
Result<Type> run(const nodes::Transform2Rotate&, NodeRun& r) {
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  const float angle = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Transform2>(geometry::rotated_after(transform, angle));
}

// The scale is a Vector2f, so each axis takes its own factor; reading order and errors match
// Transform2Rotate.
Result<Type> run(const nodes::Transform2Scale&, NodeRun& r) {
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  const Vector2f scale = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  return Type::make<TypeKind::Transform2>(geometry::scaled_after(transform, scale));
}

// The new translation is applied after the existing transform; slot 0 must be a Transform2 and
// slot 1 a Vector2f.
Result<Type> run(const nodes::Transform2Translation&, NodeRun& r) {
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  const Vector2f translation = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  return Type::make<TypeKind::Transform2>(geometry::translated_after(transform, translation));
}

}  // namespace zanbrel::node_runs
