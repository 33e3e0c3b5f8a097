// Map, filter and fold: one body evaluation per item, strictly in source order.
#include "graph/src/nodes/stream_body_operations.hpp"

#include <optional>
#include <utility>

#include "graph/src/nodes/stream_operations.hpp"

namespace zanbrel {

namespace {

// The body's input map holds only the item, under item_id; map and filter both build their
// bindings here.
InputBindings item_bindings(u128 item_id, Type item) {
  InputBindings bindings;
  bind_value(bindings, item_id, std::move(item));
  return bindings;
}

// An error item is handed back unchanged without running the body; otherwise the body's Result,
// value or error, becomes the mapped item as it stands.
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
  // The item is copied into the bindings rather than moved, because it is still needed as the
  // returned item when the body passes it.
  auto verdict = co_await (*evaluate)(item_bindings(item_id, *item));
  // A failing body does not drop the item; the item is replaced by that error and stays in the
  // stream.
  if (!verdict) co_return std::optional<StreamItem>(std::unexpected(std::move(verdict).error()));
  const bool* passes = verdict->get_if<TypeKind::Bool>();
  // A root of any other kind, for example an Int 1, is not taken as true but becomes an
  // invalid_input error item.
  if (!passes) co_return std::optional<StreamItem>(invalid_input("expected type Bool"));
  if (!*passes) co_return std::nullopt;
  co_return std::optional<StreamItem>(std::move(item));
}

}  // namespace

// insert_or_assign lets a later bind under the same id replace an earlier one, which is what lets
// the item win in the fold when both ids are equal.
void bind_value(InputBindings& bindings, u128 id, Type value) {
  bindings.insert_or_assign(id, SharedValue::of(std::make_shared<Type>(std::move(value))));
}

Result<Type> stream_map(Type stream, const TypeDefinition& output_type, u128 item_id,
                        std::shared_ptr<const BodyEvaluator> evaluate) {
  // The take-over happens before anything is built, so a stream with another holder fails here and
  // the body never runs.
  std::unique_ptr<StreamSource> source = ZB_TRY(take_stream_over(std::move(stream)));
  // The lambda owns the evaluator for as long as the stream lives, and each call copies the
  // shared_ptr into map_item, so every pending coroutine holds its own reference.
  GenericStream mapped = GenericStream::then_map(
      std::move(source), [evaluate = std::move(evaluate), item_id](StreamItem item) {
        return map_item(evaluate, item_id, std::move(item));
      });
  return Type::stream(output_type, std::move(mapped));
}

Result<Type> stream_filter(Type stream, u128 item_id,
                           std::shared_ptr<const BodyEvaluator> evaluate) {
  // The kind is read before the move below, because take_stream_over consumes the value.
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
    // An ended source returns the accumulator so far; an empty stream returns the initial
    // accumulator unchanged.
    if (!pulled) co_return accumulator;
    Type item = ZB_CO_TRY(std::move(*pulled));
    // The accumulator is bound as a copy because it is still returned if the body fails later.
    InputBindings bindings;
    // In this order, so that one graph in both parameter slots is bound to the item.
    bind_value(bindings, accumulator_id, accumulator);
    bind_value(bindings, item_id, std::move(item));
    // The next item is not pulled until this evaluation finishes; summing 1, 2, 3 from 0 gives
    // accumulators 1, 3, 6 and the result 6.
    auto outcome = co_await (*evaluate)(std::move(bindings));
    accumulator = ZB_CO_TRY(std::move(outcome));
  }
}

}  // namespace zanbrel
