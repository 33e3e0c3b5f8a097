/*
 * Implements the constructor slot given to classes that define none. It always fails with
 * TypeError naming the class, and falls back to "<unknown>" when the name cannot be read.
 */
#include "py/src/lib/instance.hpp"

#include <string>

#include "py/src/lib/boundary.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    std::string name = "<unknown>";
    PyRef name_object(PyType_GetName(type));
    Py_ssize_t size = 0;
    const char* text = name_object ? PyUnicode_AsUTF8AndSize(name_object.get(), &size) : nullptr;
    if (text) name.assign(text, size);
    PyErr_Clear();
    return raise(PyExc_TypeError, "No constructor defined for " + name);
  });
}

}  // namespace zanbrel::py
