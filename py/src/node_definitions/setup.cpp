/*
 * Registers the node functions on the module: setup_node_definitions adds every generated record,
 * and input_entry implements input_internal, whose one argument is a TypeDefinition turned into an
 * input graph.
 */
#include "py/src/node_definitions/setup.hpp"

#include "py/src/lib/registration.hpp"
#include "py/src/node_definitions/node_function_call.hpp"

namespace zanbrel::py {

namespace {
constexpr const char* kInputParameters[] = {"output_type"};
}  // namespace

PyObject* input_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>(
      {"input_internal", kInputParameters}, args, kwargs, [](auto& slots) -> PyObject* {
        const TypeDefinition* output_type = type_definition_argument(slots[0], "output_type");
        if (!output_type) return nullptr;
        // The definition is copied because the pointer only borrows the argument object.
        return wrap_graph(Graph::input(TypeDefinition(*output_type)));
      });
}

int setup_node_definitions(PyObject* module) {
  return add_functions(module, node_function_records());
}

}  // namespace zanbrel::py
