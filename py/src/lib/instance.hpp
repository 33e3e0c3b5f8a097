// The layout shared by the module's classes: an interpreter object header followed by one
// engine value, constructed in place when the object is made and destroyed with it. Objects
// never change after creation, so methods read the value directly.
#pragma once

#include <new>
#include <utility>
#include <vector>

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

template <class T>
struct Instance {
  PyObject_HEAD T value;
};

template <class T>
T& value_of(PyObject* object) {
  return reinterpret_cast<Instance<T>*>(object)->value;
}

// A new object of `type` holding `value`; null with the exception set when allocation fails
// (the value is then released with the caller's copy).
template <class T>
PyObject* make_instance(PyTypeObject* type, T value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* object = alloc ? alloc(type, 0) : nullptr;
  if (!object) return nullptr;
  new (&value_of<T>(object)) T(std::move(value));
  return object;
}

template <class T>
void dealloc_instance(PyObject* object) {
  value_of<T>(object).~T();
  PyTypeObject* type = Py_TYPE(object);
  auto free = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free(object);
  Py_DECREF(type);  // instances of heap types hold a reference to their class
}

// Sets TypeError "No constructor defined for {}" with the class's name.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// Creates the class on first use and keeps it in `cache` for the process's life: a final class
// based on object, without instance dictionary or garbage-collection support, whose instances
// hold a T. Without a Py_tp_new among `slots` calling the class raises "No constructor defined
// for {}". Null with the exception set when creation fails; a later call tries again.
template <class T>
PyTypeObject* define_class(PyTypeObject*& cache, const char* full_name,
                           std::vector<PyType_Slot> slots) {
  if (cache) return cache;
  bool has_new = false;
  for (const PyType_Slot& s : slots) has_new = has_new || s.slot == Py_tp_new;
  if (!has_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<T>)});
  slots.push_back({0, nullptr});
  PyType_Spec spec = {full_name, static_cast<int>(sizeof(Instance<T>)), 0, Py_TPFLAGS_DEFAULT,
                      slots.data()};
  cache = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return cache;
}

// A new instance of the class, or null when the class or the object cannot be made.
template <class T>
PyObject* wrap_in(PyTypeObject* type, T value) {
  return type ? make_instance(type, std::move(value)) : nullptr;
}

// Casts an entry point to the interpreter's generic function pointer type.
template <class F>
PyCFunction as_py_cfunction(F* function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace zanbrel::py
