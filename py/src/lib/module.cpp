// The module's entry: PyInit__py makes `_py` once per process and fills it with the nine
// classes, the five constant functions and the node functions, in that order, and registers what
// happens to saves still in flight as the interpreter ends (exit_hooks.hpp). Nothing else happens
// at import (no context, thread, GPU or file).
#include <cstdint>

#include "py/src/lib/boundary.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/constant_functions.hpp"
#include "py/src/lib/exit_hooks.hpp"
#include "py/src/lib/py_ref.hpp"
#include "py/src/lib/registration.hpp"
#include "py/src/node_definitions/setup.hpp"

namespace zanbrel::py {

namespace {

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_py", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The interpreter that first initialised the module, and the module it got.
int64_t g_interpreter = -1;
PyObject* g_module = nullptr;

struct NamedClass {
  const char* name;
  PyTypeObject* (*get)();
};

constexpr NamedClass kClasses[] = {
    {"Context", context_class},
    {"TypeDefinition", type_definition_class},
    {"Graph", graph_class},
    {"MovieRecipe", movie_recipe_class},
    {"Type", type_class},
    {"ImageRecipe", image_recipe_class},
    {"ProfiledColor", profiled_color_class},
    {"Bounds", bounds_class},
    {"Bounds2i", bounds2i_class},
};

int add_classes(PyObject* module) {
  for (const NamedClass& entry : kClasses) {
    PyTypeObject* type = entry.get();
    if (!type || add_to_module(module, entry.name, reinterpret_cast<PyObject*>(type)) < 0)
      return -1;
  }
  return 0;
}

PyObject* initialise() {
  int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (g_interpreter >= 0 && interpreter != g_interpreter) {
    return raise(PyExc_ImportError, "_py can be initialised in only one interpreter per process");
  }
  g_interpreter = interpreter;
  if (g_module) return Py_NewRef(g_module);
  PyRef module(PyModule_Create(&kModule));
  if (!module) return nullptr;
  if (add_classes(module.get()) < 0) return nullptr;
  if (add_functions(module.get(), kConstantFunctionRecords) < 0) return nullptr;
  if (setup_node_definitions(module.get()) < 0) return nullptr;
  if (register_exit_hooks() < 0 || add_save_test_hooks(module.get()) < 0) return nullptr;
  g_module = Py_NewRef(module.get());
  return module.release();
}

}  // namespace

}  // namespace zanbrel::py

PyMODINIT_FUNC PyInit__py() {
  return zanbrel::py::guarded([] { return zanbrel::py::initialise(); });
}
