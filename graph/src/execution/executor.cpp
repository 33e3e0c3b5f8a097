// The executor: plans a graph against the context's cache and runs its nodes as pool tasks.
#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/runtime.hpp"

namespace zanbrel {

Task<Result<Type>> Graph::execute(Graph, Context, Handle) {
  co_return internal_error("graph execution is not built yet");
}

Result<Type> Graph::execute_blocking(const Graph& graph, const Context& context, const Handle& handle) {
  return block_on(execute(graph, context, handle));
}

}  // namespace zanbrel
