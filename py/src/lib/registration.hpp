// Adding names to the module: each registered object becomes the module attribute of its name
// and the name is appended to `__all__`, which is created on the first append.
#pragma once

#include <span>

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// 0 on success, -1 with the exception set.
int add_to_module(PyObject* module, const char* name, PyObject* object);
// Makes each record a built-in function bound to the module and adds it under its __name__;
// stops at the first failure.
int add_functions(PyObject* module, std::span<PyMethodDef> records);

}  // namespace zanbrel::py
