// Graph: an immutable handle to one node and everything it depends on. Its methods execute it
// (blocking the calling thread, interpreter lock held), search it and derive edited copies.
#include <vector>

#include "graph/src/handle.hpp"
#include "py/src/lib/call.hpp"
#include "py/src/lib/class_argument.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// Every method in this file is listed only in kMethods, which only the Graph class uses, so self
// always has the Instance<Graph> layout and the cast inside value_of holds.
const Graph& held(PyObject* self) { return value_of<Graph>(self); }

// Each array gives the order of the slots: slots[0] is the value for the first name and slots[1]
// for the second, whether it was passed by position or by keyword.
constexpr const char* kExecuteParameters[] = {"context"};
constexpr const char* kGraphIdParameter[] = {"graph_id"};
constexpr const char* kReplacingParameters[] = {"graph_id", "graph"};

// The steps are: check the context, run the graph to its end on this thread, then turn a pending
// exception, an engine error or the resulting Type into the Python outcome.
PyObject* execute(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>(
      {"Graph.execute", kExecuteParameters}, args, kwargs, [&](auto& slots) -> PyObject* {
        const Context* context = context_argument(slots[0], "context");
        if (!context) return nullptr;
        // The progress record lives for this call only; nothing reads it back.
        Handle handle = Handle::create();
        // A signal handler that raises (Ctrl-C's KeyboardInterrupt) ends the execution, and its
        // exception is what is raised.
        Result<Type> value =
            execute_graph(held(self), *context, handle, [] { return PyErr_CheckSignals() != 0; });
        // This is checked before `value`, so an exception raised by a signal handler is passed on
        // as it is. raise_error never overwrites it, and a result object is never returned while
        // an exception is pending.
        if (PyErr_Occurred()) return nullptr;
        if (!value) return raise_error(std::move(value).error());
        return wrap_type(std::move(*value));
      });
}

PyObject* find(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>({"Graph.find", kGraphIdParameter}, args, kwargs,
                                [&](auto& slots) -> PyObject* {
                                  // An empty argument means the value was rejected, and returning
                                  // null passes the exception that was set on.
                                  std::optional<u128> id = uint128_argument(slots[0], "graph_id");
                                  if (!id) return nullptr;
                                  std::optional<Graph> found = find_graph(held(self), *id);
                                  // A missing id is not an error here: the caller gets None.
                                  // removing, by contrast, raises the engine's error.
                                  if (!found) Py_RETURN_NONE;
                                  return wrap_graph(std::move(*found));
                                });
}

PyObject* removing(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>({"Graph.removing", kGraphIdParameter}, args, kwargs,
                                [&](auto& slots) -> PyObject* {
                                  std::optional<u128> id = uint128_argument(slots[0], "graph_id");
                                  if (!id) return nullptr;
                                  // removing_graph can fail, and its error becomes the raised
                                  // exception. The receiver is never changed, because the edit is
                                  // a new Graph.
                                  Result<Graph> edited = removing_graph(held(self), *id);
                                  if (!edited) return raise_error(std::move(edited).error());
                                  return wrap_graph(std::move(*edited));
                                });
}

PyObject* replacing(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<2>({"Graph.replacing", kReplacingParameters}, args, kwargs,
                                [&](auto& slots) -> PyObject* {
                                  // The id is checked before the replacement graph, so with two
                                  // bad arguments the error reported is about graph_id.
                                  std::optional<u128> id = uint128_argument(slots[0], "graph_id");
                                  if (!id) return nullptr;
                                  const Graph* replacement = graph_argument(slots[1], "graph");
                                  if (!replacement) return nullptr;
                                  // replacing_graph has no error path: it always yields a Graph,
                                  // and only wrapping it can fail.
                                  return wrap_graph(replacing_graph(held(self), *id, *replacement));
                                });
}

PyObject* input_graphs(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    std::vector<Graph> inputs = graph_inputs(held(self));
    // The list is sized up front and filled by index. For example, three inputs give a list of
    // length 3 with slots 0 to 2.
    PyRef list(PyList_New(static_cast<Py_ssize_t>(inputs.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < inputs.size(); ++i) {
      PyObject* item = wrap_graph(std::move(inputs[i]));
      // PyList_SetItem takes over item even when it fails. If wrapping fails part way, say at i =
      // 1, the PyRef drops the list, and the list frees only slot 0; its unfilled slots are null
      // and need no release.
      if (!item || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
    }
    return list.release();
  });
}

PyObject* persistent_id(PyObject* self, PyObject*) {
  // The engine's 128-bit id becomes a Python int with no loss of bits.
  return guarded([&] { return int_from_u128(graph_id(held(self))); });
}

// The docstring form "name($self, ...)\n--\n\n" gives the interpreter a text signature for
// introspection. The all-null entry ends the table.
PyMethodDef kMethods[] = {
    {"execute", as_py_cfunction(execute), METH_VARARGS | METH_KEYWORDS,
     "execute($self, context)\n--\n\n"},
    {"find", as_py_cfunction(find), METH_VARARGS | METH_KEYWORDS, "find($self, graph_id)\n--\n\n"},
    {"removing", as_py_cfunction(removing), METH_VARARGS | METH_KEYWORDS,
     "removing($self, graph_id)\n--\n\n"},
    {"replacing", as_py_cfunction(replacing), METH_VARARGS | METH_KEYWORDS,
     "replacing($self, graph_id, graph)\n--\n\n"},
    {"input_graphs", as_py_cfunction(input_graphs), METH_NOARGS, "input_graphs($self)\n--\n\n"},
    {"persistent_id", as_py_cfunction(persistent_id), METH_NOARGS, "persistent_id($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The class is made on the first call and kept in cache. A failed creation returns null and is
// tried again on the next call.
PyTypeObject* graph_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<Graph>(cache, "builtins.Graph", {{Py_tp_methods, kMethods}});
}

// Null with the exception set when the class cannot be made or the object cannot be allocated.
PyObject* wrap_graph(Graph graph) { return wrap_in(graph_class(), std::move(graph)); }

// Accepts only instances of graph_class(). The parameter name and "Graph" are passed on for the
// rejection message.
const Graph* graph_argument(PyObject* object, const char* parameter) {
  return instance_argument<Graph>(object, graph_class(), parameter, "Graph");
}

}  // namespace zanbrel::py
