// The five functions that put a plain Python value into a graph as a constant node.
#pragma once

#include <array>

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// In registration order: int, float, string, bool, bytes.
extern std::array<PyMethodDef, 5> kConstantFunctionRecords;

}  // namespace zanbrel::py
