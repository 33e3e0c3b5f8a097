// The module's nine classes, in registration order, and the conversions of their objects from
// arguments and into results. Each class object is made once per process, on first use.
#pragma once

#include <cstdint>
#include <optional>

#include "graph/src/definition/type_definition.hpp"
#include "graph/src/value/opaque_payloads.hpp"
#include "graph/src/value/type.hpp"
#include "kit/src/context.hpp"
#include "py/src/lib/graph_handle.hpp"
#include "py/src/lib/python.hpp"

namespace zanbrel::py {

PyTypeObject* context_class();
PyTypeObject* type_definition_class();
PyTypeObject* graph_class();
PyTypeObject* movie_recipe_class();
PyTypeObject* type_class();
PyTypeObject* image_recipe_class();
PyTypeObject* profiled_color_class();
PyTypeObject* bounds_class();
PyTypeObject* bounds2i_class();

// The fields of the Python rectangles: position and size.
struct BoundsFields {
  double x, y, width, height;
};
struct Bounds2iFields {
  int32_t x, y, width, height;
};

// Arguments: an instance of the class (or a subclass), else the prefixed TypeError
// "'{}' object cannot be converted to '{}'"; the result is borrowed from the object.
const Context* context_argument(PyObject* object, const char* parameter);
const Graph* graph_argument(PyObject* object, const char* parameter);
const TypeDefinition* type_definition_argument(PyObject* object, const char* parameter);

// Results: new objects; null with the exception set when the interpreter cannot make one.
PyObject* wrap_graph(Graph graph);
PyObject* wrap_type(Type value);
PyObject* wrap_type_definition(TypeDefinition definition);
PyObject* wrap_composition(CompositionValue composition);
PyObject* wrap_sequence(SequenceValue sequence);
PyObject* wrap_profiled_color(Opaque<ProfiledColor> color);
PyObject* wrap_bounds(BoundsFields fields);
PyObject* wrap_bounds2i(Bounds2iFields fields);

}  // namespace zanbrel::py
