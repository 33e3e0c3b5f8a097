// Component getters: one stored field of a vector, bounds or colour value, returned bit for bit
// (no rounding, clamping or reordering of corners).
#include <concepts>
#include <cstdint>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

namespace {

// int32_t fields become Int, and every other field type becomes Float.
template <class T>
Type number_value(T value) {
  if constexpr (std::same_as<T, int32_t>) {
    return Type::make<TypeKind::Int>(value);
  } else {
    return Type::make<TypeKind::Float>(value);
  }
}

// The field `Field` of the input of variant `In`, as Float (Int for integer fields).
template <class Node, TypeKind In, auto Field>
Result<Type> component(const Node&, NodeRun& r) {
  // The input is read from slot 0 as variant In. A wrong variant fails here, before any field is
  // read.
  const PayloadOf<In> value = ZB_TRY(r.input<In>(0));
  return number_value(value.*Field);
}

template <class Node, TypeKind In, auto Field>
void register_component() {
  register_node_run<Node, component<Node, In, Field>>();
}

// The bounds getters are written by hand because a single pointer to member cannot name a nested
// field such as min.x, and width and height are computed.
Result<Type> run(const nodes::Bounds2fMinX&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.min.x);
}

Result<Type> run(const nodes::Bounds2fMinY&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.min.y);
}

// Max minus min as stored: unordered corners give a negative extent.
Result<Type> run(const nodes::Bounds2fWidth&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.width());
}

Result<Type> run(const nodes::Bounds2fHeight&, NodeRun& r) {
  const Bounds2f bounds = ZB_TRY(r.input<TypeKind::Bounds2f>(0));
  return Type::make<TypeKind::Float>(bounds.height());
}

}  // namespace

// Each field pointer must belong to PayloadOf of the variant named with it, since that payload
// type is what component reads.
void register_component_node_runs() {
  register_component<nodes::Vector2fX, TypeKind::Vector2f, &Vector2f::x>();
  register_component<nodes::Vector2fY, TypeKind::Vector2f, &Vector2f::y>();
  register_component<nodes::Vector3fX, TypeKind::Vector3f, &Vector3f::x>();
  register_component<nodes::Vector3fY, TypeKind::Vector3f, &Vector3f::y>();
  register_component<nodes::Vector3fZ, TypeKind::Vector3f, &Vector3f::z>();
  register_component<nodes::Vector2iX, TypeKind::Vector2i, &Vector2i::x>();
  register_component<nodes::Vector2iY, TypeKind::Vector2i, &Vector2i::y>();
  register_node_run<nodes::Bounds2fMinX, run>();
  register_node_run<nodes::Bounds2fMinY, run>();
  register_node_run<nodes::Bounds2fWidth, run>();
  register_node_run<nodes::Bounds2fHeight, run>();
  register_component<nodes::OkLabAL, TypeKind::OkLabA, &OkLabA::l>();
  register_component<nodes::OkLabAA, TypeKind::OkLabA, &OkLabA::a>();
  register_component<nodes::OkLabAB, TypeKind::OkLabA, &OkLabA::b>();
  register_component<nodes::OkLabAAlpha, TypeKind::OkLabA, &OkLabA::alpha>();
  register_component<nodes::XYZAX, TypeKind::XYZA, &XYZA::x>();
  register_component<nodes::XYZAY, TypeKind::XYZA, &XYZA::y>();
  register_component<nodes::XYZAZ, TypeKind::XYZA, &XYZA::z>();
  register_component<nodes::XYZAAlpha, TypeKind::XYZA, &XYZA::alpha>();
  register_component<nodes::LMSAL, TypeKind::LMSA, &LMSA::l>();
  register_component<nodes::LMSAM, TypeKind::LMSA, &LMSA::m>();
  register_component<nodes::LMSAS, TypeKind::LMSA, &LMSA::s>();
  register_component<nodes::LMSAAlpha, TypeKind::LMSA, &LMSA::alpha>();
}

}  // namespace zanbrel
