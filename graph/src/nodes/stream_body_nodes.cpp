// Map, filter and fold: one body evaluation per item, strictly in source order.
#include "graph/src/nodes/stream_body_nodes.hpp"

#include <optional>
#include <utility>

#include "graph/src/nodes/core_node_families.hpp"
#include "graph/src/nodes/node_run.hpp"
#include "graph/src/nodes/stream_nodes.hpp"

namespace zanbrel {

namespace {

InputBindings item_bindings(u128 item_id, Type item) {
  InputBindings bindings;
  bind_value(bindings, item_id, std::move(item));
  return bindings;
}

Task<StreamItem> map_item(std::shared_ptr<const BodyEvaluator> evaluate, u128 item_id,
                          StreamItem item) {
  if (!item) co_return std::move(item);
  auto outcome = co_await (*evaluate)(item_bindings(item_id, std::move(*item)));
  co_return std::move(outcome);
}

// Nothing drops the item; anything else is what the filtered stream answers for it.
Task<std::optional<StreamItem>> filter_item(std::shared_ptr<const BodyEvaluator> evaluate,
                                            u128 item_id, StreamItem item) {
  if (!item) co_return std::optional<StreamItem>(std::move(item));
  auto verdict = co_await (*evaluate)(item_bindings(item_id, *item));
  if (!verdict) co_return std::optional<StreamItem>(std::unexpected(std::move(verdict).error()));
  const bool* passes = verdict->get_if<TypeKind::Bool>();
  if (!passes) co_return std::optional<StreamItem>(invalid_input("expected type Bool"));
  if (!*passes) co_return std::nullopt;
  co_return std::optional<StreamItem>(std::move(item));
}

}  // namespace

void bind_value(InputBindings& bindings, u128 id, Type value) {
  bindings.insert_or_assign(id, SharedValue::of(std::make_shared<Type>(std::move(value))));
}

Result<Type> stream_map(Type stream, const TypeDefinition& output_type, u128 item_id,
                        std::shared_ptr<const BodyEvaluator> evaluate) {
  std::unique_ptr<StreamSource> source = ZB_TRY(take_stream_over(std::move(stream)));
  GenericStream mapped = GenericStream::then_map(
      std::move(source), [evaluate = std::move(evaluate), item_id](StreamItem item) {
        return map_item(evaluate, item_id, std::move(item));
      });
  return Type::stream(output_type, std::move(mapped));
}

Result<Type> stream_filter(Type stream, u128 item_id,
                           std::shared_ptr<const BodyEvaluator> evaluate) {
  TypeDefinition stream_kind = stream.type_definition();
  std::unique_ptr<StreamSource> source = ZB_TRY(take_stream_over(std::move(stream)));
  GenericStream filtered = GenericStream::filter_map(
      std::move(source), [evaluate = std::move(evaluate), item_id](StreamItem item) {
        return filter_item(evaluate, item_id, std::move(item));
      });
  return Type::stream(std::move(stream_kind), std::move(filtered));
}

Task<Result<Type>> stream_fold(Type stream, Type initial_accumulator, u128 accumulator_id,
                               u128 item_id, std::shared_ptr<const BodyEvaluator> evaluate) {
  auto taken = take_stream_over(std::move(stream));
  std::unique_ptr<StreamSource> source = ZB_CO_TRY(std::move(taken));
  Type accumulator = std::move(initial_accumulator);
  while (true) {
    auto next = co_await source->next();
    std::optional<StreamItem> pulled = ZB_CO_TRY(std::move(next));
    if (!pulled) co_return accumulator;
    Type item = ZB_CO_TRY(std::move(*pulled));
    InputBindings bindings;
    // In this order, so that one graph in both parameter slots is bound to the item.
    bind_value(bindings, accumulator_id, accumulator);
    bind_value(bindings, item_id, std::move(item));
    auto outcome = co_await (*evaluate)(std::move(bindings));
    accumulator = ZB_CO_TRY(std::move(outcome));
  }
}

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

}  // namespace

void register_stream_body_node_runs() {
  register_node_run<nodes::StreamMap, run>();
  register_node_run<nodes::StreamFilter, run>();
  register_node_run<nodes::StreamFold, run>();
}

}  // namespace zanbrel
