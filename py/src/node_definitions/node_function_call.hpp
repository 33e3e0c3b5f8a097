// What every node function shares: bind the arguments, convert each to a graph handle in
// parameter order, call the kind's builder and wrap the new graph. The generated table
// (node_function_table.cpp) supplies each kind's names, parameters and builder call.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>

#include "py/src/lib/call.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

template <size_t N>
using GraphArguments = std::array<std::reference_wrapper<const Graph>, N>;

template <size_t N, class Build>
PyObject* call_node_function(const ArgumentDescription& description, PyObject* args,
                             PyObject* kwargs, Build&& build) {
  return call_with_arguments<N>(
      description, args, kwargs, [&](BoundArguments<N>& slots) -> PyObject* {
        // The argument objects stay alive for the call, so their handles are only borrowed here.
        std::array<const Graph*, N> graphs{};
        for (size_t i = 0; i < N; ++i) {
          graphs[i] = graph_argument(slots[i], description.parameters[i]);
          if (!graphs[i]) return nullptr;
        }
        return [&]<size_t... I>(std::index_sequence<I...>) {
          return wrap_graph(build(GraphArguments<N>{std::cref(*graphs[I])...}));
        }
        (std::make_index_sequence<N>());
      });
}

template <class Build>
PyObject* call_node_function_without_arguments(Build&& build) {
  return guarded([&] { return wrap_graph(build()); });
}

// The generated records, in table order.
std::span<PyMethodDef> node_function_records();

// input_internal: its one parameter is a TypeDefinition, not a graph.
PyObject* input_entry(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace zanbrel::py
