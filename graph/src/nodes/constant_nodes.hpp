// The run every constant kind shares: a copy of its stored value as a Type.
#pragma once

#include <vector>

#include "graph/src/nodes/node_run.hpp"
#include "graph/src/value/generic_list.hpp"

namespace zanbrel {

namespace constant_detail {
inline Type item(float v) { return Type::make<TypeKind::Float>(v); }
inline Type item(int32_t v) { return Type::make<TypeKind::Int>(v); }
inline Type item(const Point2i& v) { return Type::make<TypeKind::Point2i>(v); }
inline Type item(const Transform2& v) { return Type::make<TypeKind::Transform2>(v); }
}  // namespace constant_detail

template <NodeStruct Node>
Result<Type> constant_run(const Node& node, NodeRun&) {
  if constexpr (std::is_same_v<typename Node::Value, PayloadOf<Node::kValueKind>>) {
    return Type::make<Node::kValueKind>(node.value);
  } else {
    // The list constants hold plain items; the value is a list of them.
    std::vector<Type> items;
    items.reserve(node.value.size());
    for (const auto& v : node.value) items.push_back(constant_detail::item(v));
    return Type::make<Node::kValueKind>(GenericList::from_vector(items));
  }
}

}  // namespace zanbrel
