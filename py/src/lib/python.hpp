// The one way this module includes the interpreter's header: the stable ABI of 3.11, so one
// build loads in every later interpreter. Py_LIMITED_API is also set by the build; defining it
// here keeps a stray include order from silently widening the API.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>
