// The computations of the stream nodes that apply a body sub-graph to every item: map, filter
// and fold. The body is reached through a BodyEvaluator, so these functions decide only which
// values are bound, when the body runs and what its outcome means; how a body is executed is
// the evaluator's business.
#pragma once

#include <functional>
#include <memory>

#include "graph/src/value/type.hpp"
#include "kit/src/error.hpp"
#include "kit/src/input_map.hpp"
#include "kit/src/int128.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Runs one complete evaluation of a body with exactly `bindings` as its input map and yields
// the body's root value (Null included) or its first error.
using BodyEvaluator = std::function<Task<Result<Type>>(InputBindings bindings)>;

// Binds `value` under `id` the way Input nodes read it back: as a shared Type.
void bind_value(InputBindings& bindings, u128 id, Type value);

// A lazy stream of the body's outcome for each item of `stream`, of the stream kind of
// `output_type`'s family. The body runs once per item, in order, only when the consumer asks
// for the next item; an error item of the source is passed on without running the body, and a
// failing body becomes that item's error.
Result<Type> stream_map(Type stream, const TypeDefinition& output_type, u128 item_id,
                        std::shared_ptr<const BodyEvaluator> evaluate);
// A lazy stream, of the input stream's own kind, of the items for which the body yields true.
// One pull keeps running the body over further items until one passes or the source ends.
Result<Type> stream_filter(Type stream, u128 item_id,
                           std::shared_ptr<const BodyEvaluator> evaluate);
// Consumes `stream`, running the body per item with the accumulator and the item bound (the
// item wins when both ids are the same); the body's value becomes the next accumulator. The
// first error item or failing body fails the fold.
Task<Result<Type>> stream_fold(Type stream, Type initial_accumulator, u128 accumulator_id,
                               u128 item_id, std::shared_ptr<const BodyEvaluator> evaluate);

}  // namespace zanbrel
