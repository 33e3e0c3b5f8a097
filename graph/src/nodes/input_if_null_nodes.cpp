// Input, If and NullValue: the kinds that shape evaluation rather than compute a value.
#include <fmt/format.h>

#include <memory>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "kit/src/input_map.hpp"

namespace zanbrel {

namespace {

// The value an enclosing evaluation bound to this node's own id, if its type is the declared one.
// Only type ids are compared; the message names display names.
Result<Type> run(const nodes::Input& node, NodeRun& r) {
  std::shared_ptr<Type> bound = ZB_TRY(r.context.input_map().get<Type>(r.id));
  if (!bound)
    return invalid_input(
        fmt::format("No input value was provided for graph {}.", to_decimal(r.id)));
  TypeDefinition received = bound->type_definition();
  if (received.type_id != node.output_type.type_id) {
    return invalid_input(fmt::format("Input graph {} expected {}, but received {}.",
                                     to_decimal(r.id), node.output_type.display_name,
                                     received.display_name));
  }
  return *bound;
}

// Evaluates only the chosen branch, as a nested execution with the same context (so Inputs bound
// around the If keep their values) and the same progress handle. The branch's outcome is
// returned unchanged, Null included.
Task<Result<Type>> run(const nodes::If& node, NodeRun& r) {
  Result<bool> condition = r.input<TypeKind::Bool>(0);
  if (!condition) co_return std::unexpected(std::move(condition).error());
  const Graph& branch = *condition ? node.then : node.otherwise;
  Result<Type> value = co_await Graph::execute(branch, r.context, r.handle);
  co_return value;
}

Result<Type> run(const nodes::NullValue&, NodeRun&) { return Type::null(); }

}  // namespace

void register_input_if_null_runs() {
  register_node_run<nodes::Input, run>();
  register_node_run<nodes::If, run>();
  register_node_run<nodes::NullValue, run>();
}

}  // namespace zanbrel
