// Input: the value an enclosing evaluation bound to the node.
#include <fmt/format.h>

#include <memory>

#include "graph/src/generated/node_runs.hpp"
#include "kit/src/context.hpp"
#include "kit/src/input_map.hpp"

namespace zanbrel::node_runs {

// The value bound to this node's own id, if its type is the declared one. Only type ids are
// compared; the message names display names.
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

}  // namespace zanbrel::node_runs
