// The node functions: one module-level function per node kind that is not a constant.
#pragma once

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// Adds every node function to the module in table order (byte order of the names); 0 on
// success, -1 with the exception of the first failing registration.
int setup_node_definitions(PyObject* module);

}  // namespace zanbrel::py
