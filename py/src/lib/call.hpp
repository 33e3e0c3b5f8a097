// Entry of a function or method with parameters: guard, bind, then the body with the bound
// arguments in parameter order.
#pragma once

#include <cstddef>

#include "py/src/lib/binder.hpp"
#include "py/src/lib/boundary.hpp"

namespace zanbrel::py {

template <size_t N, class Body>
PyObject* call_with_arguments(const ArgumentDescription& description, PyObject* args,
                              PyObject* kwargs, Body&& body) {
  return guarded([&]() -> PyObject* {
    BoundArguments<N> slots{};
    if (!bind_arguments(description, args, kwargs, slots)) return nullptr;
    return body(slots);
  });
}

}  // namespace zanbrel::py
