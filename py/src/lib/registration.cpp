/*
 * Publishes objects on a module and records each name in the module's __all__ list, which is
 * created empty on first use. add_functions builds module-level functions from method records and
 * publishes each one under its own __name__.
 */
#include "py/src/lib/registration.hpp"

#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// The module's __all__ list, created empty when absent (borrowed from the module's dict).
PyObject* all_list(PyObject* module) {
  PyObject* dict = PyModule_GetDict(module);
  // The list found is borrowed from the dict, so no reference needs to be dropped on return.
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (all) return all;
  PyRef created(PyList_New(0));
  if (!created || PyDict_SetItemString(dict, "__all__", created.get()) < 0) return nullptr;
  return created.get();  // the dict keeps it alive
}

}  // namespace

int add_to_module(PyObject* module, const char* name, PyObject* object) {
  PyObject* all = all_list(module);
  if (!all) return -1;
  PyRef name_object(PyUnicode_FromString(name));
  if (!name_object || PyList_Append(all, name_object.get()) < 0) return -1;
  // PyModule_AddObjectRef adds its own reference, so the caller keeps ownership of object.
  return PyModule_AddObjectRef(module, name, object);
}

int add_functions(PyObject* module, std::span<PyMethodDef> records) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (PyMethodDef& record : records) {
    // The module is each function's self, and the module name becomes its __module__. Each record
    // must outlive its function, which keeps a pointer to it.
    PyRef function(PyCMethod_New(&record, module, module_name.get(), nullptr));
    if (!function) return -1;
    PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return -1;
    const char* text =
        PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    if (!text) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "__name__ must be a string");
      return -1;
    }
    if (add_to_module(module, text, function.get()) < 0) return -1;
  }
  return 0;
}

}  // namespace zanbrel::py
