/*
 * Provides the module functions that take one argument named value, convert it to an engine
 * integer, float, string, bool or byte buffer, and return a Graph holding it as a constant. Each
 * entry point passes call_constant its name, a converter and a builder. call_constant binds the
 * single parameter through call_with_arguments, so guarding, binding errors and the converter's
 * prefixed TypeError all come before any graph is built. The method table exposes the five with
 * keywords allowed and a signature line in each docstring.
 */
#include "py/src/lib/constant_functions.hpp"

#include "py/src/lib/call.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

namespace {

// The single parameter every function here shares, hence the slot count of 1 below.
constexpr const char* kValueParameter[] = {"value"};

// Binds `value`, converts it with `convert` and wraps the graph `build` makes of it.
template <const char* Name, class Convert, class Build>
PyObject* call_constant(PyObject* args, PyObject* kwargs, Convert convert, Build build) {
  return call_with_arguments<1>({Name, kValueParameter}, args, kwargs,
                                [&](auto& slots) -> PyObject* {
                                  // An empty result means the converter has set the exception;
                                  // "value" is the name its TypeError prefix shows.
                                  auto value = convert(slots[0], "value");
                                  if (!value) return nullptr;
                                  return wrap_graph(build(std::move(*value)));
                                });
}

// Arrays with static storage, so each can be a template argument of call_constant and also the
// name in the method table.
constexpr char kInt[] = "int_constant_internal";
constexpr char kFloat[] = "float_constant_internal";
constexpr char kString[] = "string_constant_internal";
constexpr char kBool[] = "bool_constant_internal";
constexpr char kBytes[] = "bytes_constant_internal";

PyObject* int_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  // Any 64-bit integer is accepted; the node keeps its low 32 bits (two's complement).
  return call_constant<kInt>(args, kwargs, int64_argument, [](int64_t v) {
    // For example 2**32 + 5 gives 5, and 2**31 gives -2147483648.
    return Graph::int_constant(static_cast<int32_t>(v));
  });
}

PyObject* float_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_constant<kFloat>(args, kwargs, float_argument, [](double v) {
    // The double is narrowed to float, so 0.1 becomes the nearest float to it.
    return Graph::float_constant(static_cast<float>(v));
  });
}

PyObject* string_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_constant<kString>(args, kwargs, string_argument,
                                [](std::string v) { return Graph::string_constant(std::move(v)); });
}

PyObject* bool_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  return call_constant<kBool>(args, kwargs, bool_argument,
                              [](bool v) { return Graph::bool_constant(v); });
}

PyObject* bytes_constant(PyObject*, PyObject* args, PyObject* kwargs) {
  // bytes_argument takes bytes and its subclasses only, so a bytearray is refused with the
  // cannot-be-converted TypeError.
  return call_constant<kBytes>(args, kwargs, bytes_argument,
                               [](Bytes v) { return Graph::bytes_constant(std::move(v)); });
}

}  // namespace

// The "name(value)\n--\n\n" docstring form is read by the interpreter as the text signature.
std::array<PyMethodDef, 5> kConstantFunctionRecords = {{
    {kInt, as_py_cfunction(int_constant), METH_VARARGS | METH_KEYWORDS,
     "int_constant_internal(value)\n--\n\n"},
    {kFloat, as_py_cfunction(float_constant), METH_VARARGS | METH_KEYWORDS,
     "float_constant_internal(value)\n--\n\n"},
    {kString, as_py_cfunction(string_constant), METH_VARARGS | METH_KEYWORDS,
     "string_constant_internal(value)\n--\n\n"},
    {kBool, as_py_cfunction(bool_constant), METH_VARARGS | METH_KEYWORDS,
     "bool_constant_internal(value)\n--\n\n"},
    {kBytes, as_py_cfunction(bytes_constant), METH_VARARGS | METH_KEYWORDS,
     "bytes_constant_internal(value)\n--\n\n"},
}};

}  // namespace zanbrel::py
