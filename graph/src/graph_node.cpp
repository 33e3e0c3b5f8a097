// The per-node operations of GraphNode, written once over the generated node structs: every
// operation selects the kind with one switch (visit_node_kind) and works on the struct's slots.
#include <array>
#include <type_traits>

#include "graph/src/generated/node_visit.hpp"
#include "graph/src/graph.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

namespace {

// std::launder is needed because the struct was placement-constructed in the byte buffer. A cast
// alone does not yield a pointer to that object. This version gives mutable access, which move and
// destruction need.
template <class Node>
Node& mutable_struct(std::byte* storage) {
  return *std::launder(reinterpret_cast<Node*>(storage));
}

template <class Node>
constexpr size_t slot_count_of() {
  // Counts the slots at compile time from the tuple size of the array that slots() returns, so no
  // object is needed.
  return std::tuple_size_v<decltype(std::declval<const Node&>().slots())>;
}

}  // namespace

GraphNode::GraphNode(const GraphNode& other) : kind_(other.kind_) {
  // kind_ is set in the initializer first because the visit dispatches on it.
  visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) {
    ::new (static_cast<void*>(storage_)) Node(other.get<Node>());
  });
}

GraphNode::GraphNode(GraphNode&& other) noexcept : kind_(other.kind_) {
  // The other node keeps a moved-from struct of the same kind, and its own destructor still runs
  // on it.
  visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) {
    ::new (static_cast<void*>(storage_)) Node(std::move(mutable_struct<Node>(other.storage_)));
  });
}

GraphNode::~GraphNode() {
  visit_node_kind(
      kind_, [&]<class Node>(std::type_identity<Node>) { mutable_struct<Node>(storage_).~Node(); });
}

NodeDefinition GraphNode::definition() const { return node_definition(kind_); }

// Constants hash their value and Input hashes its own id, so two Inputs of one type differ. Other
// kinds fold their slot hashes in slot order. For a kind with a body rule, only the first
// needed_input_count slots are combined, and parameter slots are skipped. For example, with needed
// 1, parameter slot 1 and body slot 2, the hash combines slot 0 and then slot 2's body with slot
// 1's id.
ComputationHash GraphNode::computation_hash(u128 id) const {
  const uint64_t type_id = info().id;
  return visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) -> ComputationHash {
    const Node& node = get<Node>();
    if constexpr (Node::kIsConstant) {
      return ComputationHash::of_constant(type_id, node.value);
    } else if constexpr (std::is_same_v<Node, nodes::Input>) {
      return ComputationHash::of_input_node(type_id, id);
    } else {
      ComputationHash hash = ComputationHash::of_node_type(type_id);
      auto slots = node.slots();
      if (auto rule = body_rule(kind_)) {
        // Evaluated slots combine as usual; parameter slots never do; the body enters with the
        // parameters' ids moved from its id set into its stream.
        std::array<u128, 2> parameters{};
        for (size_t p = 0; p < rule->parameter_count; ++p)
          parameters[p] = slots[rule->parameter_slots[p]]->id();
        const size_t needed = info().needed_input_count;
        for (size_t i = 0; i < needed; ++i) hash.combining(slots[i]->computation_hash());
        hash.combining_body(slots[rule->body_slot]->computation_hash(),
                            std::span<const u128>(parameters.data(), rule->parameter_count));
      } else {
        for (const Graph* input : slots) hash.combining(input->computation_hash());
      }
      return hash;
    }
  });
}

// For list constants this counts only the items' inline size (count times item size), not any
// memory the items themselves own.
uint64_t GraphNode::constant_held_bytes() const {
  return visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) -> uint64_t {
    if constexpr (!Node::kIsConstant) {
      return 0;
    } else if constexpr (std::is_same_v<typename Node::Value, PayloadOf<Node::kValueKind>>) {
      return payload_held_bytes(get<Node>().value);
    } else {
      const typename Node::Value& items = get<Node>().value;
      return items.size() * sizeof(typename Node::Value::value_type);
    }
  });
}

const Graph& GraphNode::slot(size_t idx) const {
  // Requires idx < slot_count(), because slots() is indexed without a check here. A kind with no
  // slots has no valid idx.
  return *visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) -> const Graph* {
    if constexpr (slot_count_of<Node>() == 0) {
      return nullptr;
    } else {
      return get<Node>().slots()[idx];
    }
  });
}

std::vector<Graph> GraphNode::input_graphs() const {
  return visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) {
    std::vector<Graph> out;
    auto slots = get<Node>().slots();
    out.reserve(slots.size());
    for (const Graph* input : slots) out.push_back(*input);
    return out;
  });
}

// Returns only the leading slots the run reads from its inputs. The slots after them are left for
// the run itself to handle.
std::vector<Graph> GraphNode::graphs_needed_for_execution() const {
  const size_t needed = info().needed_input_count;
  if (needed == 0) return {};
  return visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) {
    std::vector<Graph> out;
    out.reserve(needed);
    auto slots = get<Node>().slots();
    for (size_t i = 0; i < needed; ++i) out.push_back(*slots[i]);
    return out;
  });
}

// Requires at least as many inputs as the kind has slots. The fixed-extent span takes the first n
// inputs. Kinds without slots copy themselves, so a constant keeps its value.
GraphNode GraphNode::with_inputs(std::span<Graph> inputs) const {
  return visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) -> GraphNode {
    constexpr size_t n = slot_count_of<Node>();
    if constexpr (n == 0) {
      return GraphNode(get<Node>());
    } else {
      return GraphNode(Node::from_slots(std::span<Graph, n>(inputs.data(), n)));
    }
  });
}

Result<GraphNode> GraphNode::making_connection(size_t idx, Graph graph) const {
  const size_t count = slot_count();
  // For example, a kind with three slots fails here for idx 3. Otherwise the node is rebuilt with
  // one input replaced, and this node is left unchanged.
  if (idx >= count) return fail(errors::InvalidSlotIdx{idx});
  std::vector<Graph> inputs = input_graphs();
  inputs[idx] = std::move(graph);
  return with_inputs(inputs);
}

Result<GraphNode> GraphNode::removing(u128 id) const {
  std::vector<Graph> inputs = input_graphs();
  // The first input that fails to remove the id ends the call with its error. The node is rebuilt
  // even when nothing changed.
  for (Graph& input : inputs) input = ZB_TRY(input.removing(id));
  return with_inputs(inputs);
}

void GraphNode::take_inputs(std::vector<Graph>& out) {
  visit_node_kind(kind_, [&]<class Node>(std::type_identity<Node>) {
    for (const Graph* input : mutable_struct<Node>(storage_).slots()) {
      // slots() yields const pointers, hence the const_cast. Graphs are appended in slot order,
      // and this node keeps moved-from graphs afterwards.
      out.push_back(std::move(*const_cast<Graph*>(input)));
    }
  });
}

GraphNode GraphNode::composition_linear_transform(
    const Graph& composition, const Graph& entry_0_0, const Graph& entry_0_1,
    const Graph& entry_0_2, const Graph& entry_0_3, const Graph& entry_1_0, const Graph& entry_1_1,
    const Graph& entry_1_2, const Graph& entry_1_3, const Graph& entry_2_0, const Graph& entry_2_1,
    const Graph& entry_2_2, const Graph& entry_2_3, const Graph& entry_3_0, const Graph& entry_3_1,
    const Graph& entry_3_2, const Graph& entry_3_3) {
  // The sixteen entries go in row-major order, entry_row_column, after the composition.
  return GraphNode(nodes::CompositionLinearTransform{
      composition, entry_0_0, entry_0_1, entry_0_2, entry_0_3, entry_1_0, entry_1_1, entry_1_2,
      entry_1_3, entry_2_0, entry_2_1, entry_2_2, entry_2_3, entry_3_0, entry_3_1, entry_3_2,
      entry_3_3});
}

}  // namespace zanbrel
