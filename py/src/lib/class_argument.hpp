// Reads the engine value out of an argument that must be an instance of one of the classes.
#pragma once

#include "py/src/lib/boundary.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

template <class T>
const T* instance_argument(PyObject* object, PyTypeObject* type, const char* parameter,
                           const char* class_name) {
  if (!type) return nullptr;
  if (!PyObject_TypeCheck(object, type)) {
    raise_cannot_convert(parameter, object, class_name);
    return nullptr;
  }
  return &value_of<T>(object);
}

}  // namespace zanbrel::py
