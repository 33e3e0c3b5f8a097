// StreamMap, StreamFilter and StreamFold: one nested evaluation of the body per item.
#include <memory>

#include "graph/src/generated/node_runs.hpp"
#include "graph/src/nodes/stream_body_operations.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::node_runs {

namespace {

// Each evaluation is a complete nested execution of `body` whose input map holds only the
// bindings; it shares everything else (pool, result cache, progress handle) with the context
// and handle of the node that made the evaluator. Awaiting it gives the worker back.
std::shared_ptr<const BodyEvaluator> nested_execution(const Context& context, const Handle& handle,
                                                      const Graph& body) {
  return std::make_shared<const BodyEvaluator>([context, handle, body](InputBindings bindings) {
    return Graph::execute(body, context.with_input_map(std::move(bindings)), handle);
  });
}

}  // namespace

Result<Type> run(const nodes::StreamMap& node, NodeRun& r) {
  // The body's type is settled before the input is looked at.
  TypeDefinition output_type = ZB_TRY(node.output.output_type_definition());
  return stream_map(r.take(0), output_type, node.item.id(),
                    nested_execution(r.context, r.handle, node.output));
}

Result<Type> run(const nodes::StreamFilter& node, NodeRun& r) {
  return stream_filter(r.take(0), node.item.id(),
                       nested_execution(r.context, r.handle, node.output));
}

Task<Result<Type>> run(const nodes::StreamFold& node, NodeRun& r) {
  return stream_fold(r.take(0), r.take(1), node.accumulator.id(), node.item.id(),
                     nested_execution(r.context, r.handle, node.output));
}

}  // namespace zanbrel::node_runs
