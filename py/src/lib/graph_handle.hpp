// The engine's graph handle and the operations the Python classes call on it, in one place.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "kit/src/context.hpp"

namespace zanbrel::py {

// How long an execution runs without a look at `interrupted`: Ctrl-C ends it within this, plus
// the moment its tools take to be killed.
inline constexpr std::chrono::milliseconds kInterruptLookInterval{50};

// Blocks the calling thread until the execution ends; the interpreter lock stays held, which
// cannot deadlock: pool threads never enter the interpreter. Once `interrupted` says yes, the
// execution is cancelled and its tools are killed, even those that catch SIGINT to finish their
// own work.
inline Result<Type> execute_graph(const Graph& graph, const Context& context, const Handle& handle,
                                  const std::function<bool()>& interrupted) {
  return Graph::execute_blocking(graph, context, handle, interrupted, kInterruptLookInterval);
}
inline std::optional<Graph> find_graph(const Graph& graph, u128 id) { return graph.find(id); }
inline Result<Graph> removing_graph(const Graph& graph, u128 id) { return graph.removing(id); }
inline Graph replacing_graph(const Graph& graph, u128 id, const Graph& replacement) {
  return graph.replacing(id, replacement);
}
inline std::vector<Graph> graph_inputs(const Graph& graph) { return graph.input_graphs(); }
inline u128 graph_id(const Graph& graph) { return graph.id(); }

}  // namespace zanbrel::py
