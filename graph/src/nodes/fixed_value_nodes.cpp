// Runs of the kinds without inputs that hold nothing and always yield the same value: Pi, the
// identity transform and the empty lists.
#include <bit>
#include <cstdint>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"

namespace zanbrel {

namespace {

// The single-precision float nearest to pi, 3.14159274.
constexpr uint32_t kPiBits = 0x40490FDBu;

Result<Type> run(const nodes::Pi&, NodeRun&) {
  return Type::make<TypeKind::Float>(std::bit_cast<float>(kPiBits));
}

Result<Type> run(const nodes::Transform2Identity&, NodeRun&) {
  return Type::make<TypeKind::Transform2>(Transform2::identity());
}

template <class Node, TypeKind ListKind>
Result<Type> empty_list_run(const Node&, NodeRun&) {
  return Type::make<ListKind>(GenericList());
}

template <class Node, TypeKind ListKind>
void register_empty_list() {
  register_node_run<Node, empty_list_run<Node, ListKind>>();
}

}  // namespace

void register_fixed_value_node_runs() {
  register_node_run<nodes::Pi, run>();
  register_node_run<nodes::Transform2Identity, run>();
  register_empty_list<nodes::IntListEmpty, TypeKind::IntList>();
  register_empty_list<nodes::FloatListEmpty, TypeKind::FloatList>();
  register_empty_list<nodes::StringListEmpty, TypeKind::StringList>();
  register_empty_list<nodes::Point2fListEmpty, TypeKind::Point2fList>();
  register_empty_list<nodes::Point2iListEmpty, TypeKind::Point2iList>();
}

}  // namespace zanbrel
