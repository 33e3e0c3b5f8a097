// Geometry node kinds: their computations, and the runs that unpack inputs and wrap results.
#include "graph/src/nodes/geometry_nodes.hpp"

#include <algorithm>
#include <cmath>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel::geometry {

Vector2f normalized(const Vector2f& v) {
  // Each square is rounded to float on its own before the sum, so (3, 4) gives length 5 and (0.6,
  // 0.8). A zero vector divides 0 by 0 in both components.
  const float xx = v.x * v.x;
  const float yy = v.y * v.y;
  const float length = std::sqrt(xx + yy);
  return {v.x / length, v.y / length};
}

Vector3f normalized(const Vector3f& v) {
  const float xx = v.x * v.x;
  const float yy = v.y * v.y;
  const float zz = v.z * v.z;
  // The squared length is grouped as (xx + yy) + zz. Keeping that order keeps the rounding the
  // same on every machine.
  const float length = std::sqrt((xx + yy) + zz);
  return {v.x / length, v.y / length, v.z / length};
}

// Ints above 2^24 are not all exact as floats. For example, 16777217 lies halfway between two
// floats and rounds to the even one, 16777216.
Vector2f to_float(const Vector2i& v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

Bounds2f bounds_from_x_y_width_height(float x, float y, float width, float height) {
  // Only the bounds member of the Bounds2fWrapped built from the four values is returned.
  return Bounds2fWrapped(x, y, width, height).bounds;
}

Bounds2i bounds_from_x_y_width_height(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sum wraps. For x = 5 and width = -3, far.x is 2 and the x span is [2, 5]. For x =
  // INT32_MAX and width = 1, far.x wraps to INT32_MIN, which becomes the minimum.
  const Point2i far = Point2i{x, y} + Vector2i{width, height};
  return {{std::min(x, far.x), std::min(y, far.y)}, {std::max(x, far.x), std::max(y, far.y)}};
}

Transform2 rotated_after(const Transform2& transform, float angle) {
  // The new factor is the left operand of mul, so it takes effect after the incoming transform.
  // The scale and translation variants below follow the same order.
  return mul(Transform2::rotation(angle), transform);
}

Transform2 scaled_after(const Transform2& transform, const Vector2f& scale) {
  return mul(Transform2::scale(scale.x, scale.y), transform);
}

Transform2 translated_after(const Transform2& transform, const Vector2f& translation) {
  return mul(Transform2::translation(translation.x, translation.y), transform);
}

}  // namespace zanbrel::geometry

namespace zanbrel {

namespace {

// Component nodes copy their inputs unchanged: -0.0 and NaN payloads survive.
Result<Type> run(const nodes::Point2fFromComponents&, NodeRun& r) {
  // Slots are read in order and the first failing ZB_TRY returns at once. A wrong-typed slot 0 is
  // therefore reported even when slot 1 is also wrong.
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Point2f>(Point2f{x, y});
}

Result<Type> run(const nodes::Point2iFromComponents&, NodeRun& r) {
  // The Ints are stored as read, with no range check.
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  return Type::make<TypeKind::Point2i>(Point2i{x, y});
}

Result<Type> run(const nodes::Vector2fFromComponents&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Vector2f>(Vector2f{x, y});
}

Result<Type> run(const nodes::Vector2iFromComponents&, NodeRun& r) {
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  return Type::make<TypeKind::Vector2i>(Vector2i{x, y});
}

Result<Type> run(const nodes::Vector3fFromComponents&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  // Slot 2 supplies z; a node with only two inputs fails here.
  const float z = ZB_TRY(r.input<TypeKind::Float>(2));
  return Type::make<TypeKind::Vector3f>(Vector3f{x, y, z});
}

// Componentwise sum of two inputs of one vector variant; integer sums wrap.
template <class Node, TypeKind K>
Result<Type> vector_sum(const Node&, NodeRun& r) {
  // Both slots must hold the same kind K. The payload's operator+ forms the componentwise sum,
  // which wraps for Vector2i.
  const PayloadOf<K> lhs = ZB_TRY(r.input<K>(0));
  const PayloadOf<K> rhs = ZB_TRY(r.input<K>(1));
  return Type::make<K>(lhs + rhs);
}

Result<Type> run(const nodes::Vector2fScalarMultiply&, NodeRun& r) {
  const Vector2f vector = ZB_TRY(r.input<TypeKind::Vector2f>(0));
  // The vector comes from slot 0 and the scalar from slot 1. Each component is multiplied by the
  // scalar once.
  const float scalar = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Vector2f>(vector * scalar);
}

Result<Type> run(const nodes::Vector2fNormalize&, NodeRun& r) {
  const Vector2f vector = ZB_TRY(r.input<TypeKind::Vector2f>(0));
  // No zero check happens here, so a zero vector gives NaN components rather than an error.
  return Type::make<TypeKind::Vector2f>(geometry::normalized(vector));
}

Result<Type> run(const nodes::Vector3fNormalize&, NodeRun& r) {
  const Vector3f vector = ZB_TRY(r.input<TypeKind::Vector3f>(0));
  return Type::make<TypeKind::Vector3f>(geometry::normalized(vector));
}

// Shared by the two kinds that convert an integer vector; they differ only in name and id.
template <class Node>
Result<Type> vector_to_float(const Node&, NodeRun& r) {
  // Both registered kinds read a Vector2i from slot 0 and yield a Vector2f, converting each
  // component with ties to even.
  const Vector2i vector = ZB_TRY(r.input<TypeKind::Vector2i>(0));
  return Type::make<TypeKind::Vector2f>(geometry::to_float(vector));
}

Result<Type> run(const nodes::Bounds2fFromXYWidthHeight&, NodeRun& r) {
  const float x = ZB_TRY(r.input<TypeKind::Float>(0));
  const float y = ZB_TRY(r.input<TypeKind::Float>(1));
  const float width = ZB_TRY(r.input<TypeKind::Float>(2));
  // The slots are x, y, width and height in that order; a negative size is ordered by the
  // computation rather than refused.
  const float height = ZB_TRY(r.input<TypeKind::Float>(3));
  return Type::make<TypeKind::Bounds2f>(
      geometry::bounds_from_x_y_width_height(x, y, width, height));
}

Result<Type> run(const nodes::Bounds2iFromXYWidthHeight&, NodeRun& r) {
  const int32_t x = ZB_TRY(r.input<TypeKind::Int>(0));
  const int32_t y = ZB_TRY(r.input<TypeKind::Int>(1));
  const int32_t width = ZB_TRY(r.input<TypeKind::Int>(2));
  const int32_t height = ZB_TRY(r.input<TypeKind::Int>(3));
  // The Bounds2i from the computation is passed through Bounds2iWrapped before it becomes the
  // output value.
  return Type::make<TypeKind::Bounds2i>(
      Bounds2iWrapped(geometry::bounds_from_x_y_width_height(x, y, width, height)));
}

Result<Type> run(const nodes::Transform2Rotate&, NodeRun& r) {
  // The incoming transform comes from slot 0 and the angle in radians from slot 1.
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  const float angle = ZB_TRY(r.input<TypeKind::Float>(1));
  return Type::make<TypeKind::Transform2>(geometry::rotated_after(transform, angle));
}

Result<Type> run(const nodes::Transform2Scale&, NodeRun& r) {
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  // The scale is a Vector2f; a zero factor is passed on to Transform2::scale as it comes.
  const Vector2f scale = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  return Type::make<TypeKind::Transform2>(geometry::scaled_after(transform, scale));
}

Result<Type> run(const nodes::Transform2Translation&, NodeRun& r) {
  const Transform2 transform = ZB_TRY(r.input<TypeKind::Transform2>(0));
  const Vector2f translation = ZB_TRY(r.input<TypeKind::Vector2f>(1));
  return Type::make<TypeKind::Transform2>(geometry::translated_after(transform, translation));
}

}  // namespace

// Each node type gets one run. The plain `run` overload is chosen by the node type argument, while
// the templates are given the node type explicitly.
void register_geometry_node_runs() {
  register_node_run<nodes::Point2fFromComponents, run>();
  register_node_run<nodes::Point2iFromComponents, run>();
  register_node_run<nodes::Vector2fFromComponents, run>();
  register_node_run<nodes::Vector2iFromComponents, run>();
  register_node_run<nodes::Vector3fFromComponents, run>();
  // vector_sum is instantiated once per vector kind; all three share one body.
  register_node_run<nodes::Vector2fAdd, vector_sum<nodes::Vector2fAdd, TypeKind::Vector2f>>();
  register_node_run<nodes::Vector2iAdd, vector_sum<nodes::Vector2iAdd, TypeKind::Vector2i>>();
  register_node_run<nodes::Vector3fAdd, vector_sum<nodes::Vector3fAdd, TypeKind::Vector3f>>();
  register_node_run<nodes::Vector2fScalarMultiply, run>();
  register_node_run<nodes::Vector2fNormalize, run>();
  register_node_run<nodes::Vector3fNormalize, run>();
  // Two distinct node kinds, Vector2iToVector2f and Vector2IntToVector2Float, share the
  // vector_to_float body.
  register_node_run<nodes::Vector2iToVector2f, vector_to_float<nodes::Vector2iToVector2f>>();
  register_node_run<nodes::Vector2IntToVector2Float,
                    vector_to_float<nodes::Vector2IntToVector2Float>>();
  register_node_run<nodes::Bounds2fFromXYWidthHeight, run>();
  register_node_run<nodes::Bounds2iFromXYWidthHeight, run>();
  register_node_run<nodes::Transform2Rotate, run>();
  register_node_run<nodes::Transform2Scale, run>();
  register_node_run<nodes::Transform2Translation, run>();
}

}  // namespace zanbrel
