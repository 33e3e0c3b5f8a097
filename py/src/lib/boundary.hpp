// The module's boundary with the interpreter: engine errors become RuntimeError with the
// error's display text, argument conversion failures get their parameter name, and every entry
// point runs under a guard so that no C++ exception unwinds into the interpreter.
#pragma once

#include <exception>
#include <string>

#include "kit/src/error.hpp"
#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// Sets RuntimeError carrying the error's display text; returns null for the entry point.
PyObject* raise_error(Error error);
// Sets `type` with `message`, whose bytes that are not UTF-8 become escapes (\xff); returns null.
PyObject* raise(PyObject* type, const std::string& message);

// The qualified name of the object's type, or "<failed to extract type name>".
std::string type_qualified_name(PyObject* object);

// Sets TypeError "argument '{parameter}': '{type}' object cannot be converted to '{target}'".
PyObject* raise_cannot_convert(const char* parameter, PyObject* object, const char* target);

// After a failed conversion of `parameter`: an exact TypeError is replaced by one whose message
// is "argument '{parameter}': {message}", keeping the first one's cause; any other exception is
// left as it is.
void prefix_argument_error(const char* parameter);

// An internal failure (a C++ exception) as a Python exception; returns null.
PyObject* raise_internal_failure(const char* what);

// Runs an entry point's body; a C++ exception becomes a Python exception and null.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return raise_internal_failure(e.what());
  } catch (...) {
    return raise_internal_failure("unknown exception");
  }
}

}  // namespace zanbrel::py
