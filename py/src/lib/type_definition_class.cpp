// TypeDefinition: a value type of the catalogue, looked up by id or by name; the argument of
// input_internal.
#include <fmt/format.h>

#include "graph/src/definition/manifest.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"
#include "py/src/lib/call.hpp"
#include "py/src/lib/class_argument.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"

namespace zanbrel::py {

namespace {

// Parameter names for argument binding; each array has one entry to match the count 1 given to
// call_with_arguments.
constexpr const char* kFromIdParameters[] = {"type_id"};
constexpr const char* kFromNameParameters[] = {"name"};

PyObject* from_id(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>(
      {"TypeDefinition.from_id", kFromIdParameters}, args, kwargs, [](auto& slots) -> PyObject* {
        // uint64_argument returns nullopt with the exception already set, so returning nullptr
        // passes that exception on.
        std::optional<uint64_t> id = uint64_argument(slots[0], "type_id");
        if (!id) return nullptr;
        std::optional<TypeDefinition> found = manifest().type_definition_with_id(*id);
        // An id missing from the manifest raises RuntimeError, e.g. from_id(12345) gives "Unknown
        // type definition ID: 12345".
        if (!found) {
          return raise(PyExc_RuntimeError, fmt::format("Unknown type definition ID: {}", *id));
        }
        return wrap_type_definition(std::move(*found));
      });
}

PyObject* from_name(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>(
      {"TypeDefinition.from_name", kFromNameParameters}, args, kwargs,
      [](auto& slots) -> PyObject* {
        std::optional<std::string> name = string_argument(slots[0], "name");
        if (!name) return nullptr;
        std::optional<TypeDefinition> found = manifest().type_definition_with_name(*name);
        // Unlike from_id, an unknown name raises the catalogue's UnknownTypeDefinition error, with
        // the name passed through outside_text_shown first.
        if (!found) return raise_error(errors::UnknownTypeDefinition{outside_text_shown(*name)});
        return wrap_type_definition(std::move(*found));
      });
}

const TypeDefinition& held(PyObject* self) { return value_of<TypeDefinition>(self); }

PyObject* get_type_id(PyObject* self, void*) {
  // type_id is an unsigned 64-bit value, so PyLong_FromUnsignedLongLong keeps values above the
  // signed range.
  return guarded([&] { return PyLong_FromUnsignedLongLong(held(self).type_id); });
}
PyObject* get_name(PyObject* self, void*) {
  return guarded([&] { return str_from(held(self).name); });
}
PyObject* get_display_name(PyObject* self, void*) {
  return guarded([&] { return str_from(held(self).display_name); });
}
PyObject* get_description(PyObject* self, void*) {
  return guarded([&] { return str_from(held(self).description); });
}

// METH_STATIC lets both lookups be called on the class itself; the unused first argument is
// ignored.
PyMethodDef kMethods[] = {
    {"from_id", as_py_cfunction(from_id), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_id(type_id)\n--\n\n"},
    {"from_name", as_py_cfunction(from_name), METH_VARARGS | METH_KEYWORDS | METH_STATIC,
     "from_name(name)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Getters only: a null setter makes every attribute read-only from Python.
PyGetSetDef kAttributes[] = {
    {"type_id", get_type_id, nullptr, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"display_name", get_display_name, nullptr, nullptr, nullptr},
    {"description", get_description, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* type_definition_class() {
  static PyTypeObject* cache = nullptr;
  // Same once-built cached class pattern as type_class, here with static methods and getters.
  return define_class<TypeDefinition>(cache, "builtins.TypeDefinition",
                                      {{Py_tp_methods, kMethods}, {Py_tp_getset, kAttributes}});
}

PyObject* wrap_type_definition(TypeDefinition definition) {
  return wrap_in(type_definition_class(), std::move(definition));
}

const TypeDefinition* type_definition_argument(PyObject* object, const char* parameter) {
  // Returns a pointer into the instance's stored TypeDefinition, or nullptr; it is valid only
  // while `object` is alive.
  return instance_argument<TypeDefinition>(object, type_definition_class(), parameter,
                                           "TypeDefinition");
}

}  // namespace zanbrel::py
