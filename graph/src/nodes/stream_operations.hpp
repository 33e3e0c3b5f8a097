// The computations of the nodes that turn values into streams and streams back into values,
// and the take-over that every stream consumer starts with.
#pragma once

#include <memory>

#include "graph/src/value/generic_stream.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Makes the caller the only owner of the source behind the stream `value`. The value must be
// the caller's own reference (moved in, not copied): any other holder left anywhere — another
// node's inputs, the result cache — makes the take-over fail with
// StreamHadMultipleDependencies, so a stream is never pulled by two consumers.
Result<std::unique_ptr<StreamSource>> take_stream_over(Type value);

// A stream of the items of `list`, of the stream kind of the list's family.
Result<Type> list_to_stream(const Type& list);
// A stream that yields `object` once, of the stream kind of its family.
Result<Type> object_to_stream(const Type& object);
// The value of the first item; StreamEmpty when the stream ends first. Nothing after the
// first item is pulled.
Task<Result<Type>> stream_first(Type stream);
// The values of all items in order, as the list kind of the stream's family; the first error
// item stops the pulling and fails the whole.
Task<Result<Type>> stream_collect(Type stream);

}  // namespace zanbrel
