// Static output types: from the root's definition when it is concrete, else through the
// definition's output resolvers over the inputs' own output types. Iterative, and each record
// is resolved once, so deep chains and heavily shared graphs stay cheap.
#include <fmt/format.h>

#include <unordered_map>

#include "graph/src/graph.hpp"
#include "graph/src/record_key.hpp"

namespace zanbrel {

namespace {

// The type a node gives without looking at its inputs: a concrete output, or an Input's
// declared type.
std::optional<TypeDefinition> direct_type(const Graph& graph, const NodeDefinition& definition) {
  // A concrete output type wins even for Input nodes.
  if (definition.output_type.kind == TypeSpec::Kind::Concrete)
    return *definition.output_type.concrete;
  // An Input node gives its declared type without any resolver being consulted.
  if (const auto* input = graph.node().get_if<nodes::Input>()) return input->output_type;
  return std::nullopt;
}

// The type named by one resolver: Object, List and Stream ask the input's family for that kind,
// AnyGraph passes the input's type through, and Concrete ignores the input. A List resolver over a
// Vector2f stream input gives the list kind of that family.
Result<TypeDefinition> candidate(const TypeSpec& resolver, const TypeDefinition& input_type,
                                 const NodeDefinition& definition) {
  switch (resolver.kind) {
    case TypeSpec::Kind::Object:
      return input_type.object();
    case TypeSpec::Kind::List:
      return input_type.list();
    case TypeSpec::Kind::Stream:
      return input_type.stream();
    case TypeSpec::Kind::AnyGraph:
      return input_type;
    case TypeSpec::Kind::Concrete:
      return *resolver.concrete;
    case TypeSpec::Kind::Input:
      break;
  }
  // Input is never a valid resolver kind, so reaching it is reported as an internal error that
  // names the node.
  return internal_error(
      fmt::format("node {} has an invalid Input output resolver", definition.name));
}

// One frame of the explicit stack: the graph, a copy of its definition, the next resolver to
// check, and the type that the checked resolvers agree on.
struct Resolving {
  const Graph* graph;
  NodeDefinition definition;
  size_t next_resolver = 0;
  std::optional<TypeDefinition> resolved;
};

}  // namespace

Result<TypeDefinition> Graph::output_type_definition() const {
  NodeDefinition root_definition = node().definition();
  if (auto type = direct_type(*this, root_definition)) return *type;
  // Keyed by record, so a sub-graph shared by several parents is resolved once.
  std::unordered_map<const GraphInternal*, TypeDefinition, RecordKeyHash> resolved;
  std::vector<Resolving> stack;
  stack.push_back(Resolving{this, std::move(root_definition), 0, std::nullopt});
  while (true) {
    // The reference is taken again on every pass because push_back below can reallocate the vector
    // and leave an older reference dangling.
    Resolving& top = stack.back();
    const auto& resolvers = top.definition.output_resolvers;
    if (top.next_resolver == resolvers.size()) {
      if (!top.resolved) {
        return internal_error(
            fmt::format("generic node {} does not define an output resolver", top.definition.name));
      }
      TypeDefinition type = std::move(*top.resolved);
      // The root's type is returned directly and never cached.
      if (stack.size() == 1) return type;
      resolved.emplace(top.graph->record(), std::move(type));
      stack.pop_back();
      continue;
    }
    const NodeDefinitionOutputResolver& resolver = resolvers[top.next_resolver];
    // A resolver that names a slot the node lacks is reported rather than read past the slots.
    if (resolver.input_index >= top.graph->node().slot_count()) {
      return internal_error(fmt::format("output resolver {} is out of bounds for node {}",
                                        resolver.input_index, top.definition.name));
    }
    const Graph& input = top.graph->node().slot(resolver.input_index);
    auto found = resolved.find(input.record());
    if (found == resolved.end()) {
      NodeDefinition input_definition = input.node().definition();
      std::optional<TypeDefinition> type = direct_type(input, input_definition);
      // The input needs its own resolvers: its frame is pushed without advancing next_resolver, so
      // this resolver is tried again once the input's type is cached.
      if (!type) {
        stack.push_back(Resolving{&input, std::move(input_definition), 0, std::nullopt});
        continue;
      }
      // Types found directly are cached too, so a shared Input or concrete node is looked up once.
      found = resolved.emplace(input.record(), std::move(*type)).first;
    }
    TypeDefinition type = ZB_TRY(candidate(resolver.kind, found->second, top.definition));
    // The first resolver sets the type and later ones must match its type_id: two Float results
    // agree, while Float and Int give invalid_input naming both.
    if (!top.resolved) {
      top.resolved = std::move(type);
    } else if (top.resolved->type_id != type.type_id) {
      return invalid_input(fmt::format("{} output resolvers disagree: {} and {}",
                                       top.definition.display_name, top.resolved->name, type.name));
    }
    ++top.next_resolver;
  }
}

}  // namespace zanbrel
