// Binding of a call's positional and keyword arguments to named parameters, with the fixed
// TypeError texts every function and method of the module shares. All parameters are required
// and may be passed by position or by keyword.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

struct ArgumentDescription {
  // As the texts name the callable, without "()": "abs_internal", "Graph.execute".
  const char* function_name;
  std::span<const char* const> parameters;
};

// Fills `slots` (one per parameter, borrowed references) from the tuple `args` and the
// dictionary `kwargs` (null when no keyword was given). On failure sets the TypeError and
// returns false. Precedence: too many positional arguments, then the keywords in the
// dictionary's order (unknown name, parameter given twice), then missing parameters.
bool bind_arguments(const ArgumentDescription& description, PyObject* args, PyObject* kwargs,
                    std::span<PyObject*> slots);

template <size_t N>
using BoundArguments = std::array<PyObject*, N>;

}  // namespace zanbrel::py
