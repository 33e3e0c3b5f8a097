#include "py/src/lib/boundary.hpp"

#include <fmt/format.h>

#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

PyObject* raise(PyObject* type, const std::string& message) {
  // PyErr_SetString would stop at a NUL byte and, meeting a byte that is not UTF-8, raise the
  // exception with no text at all; error texts repeat outside input, so neither may happen.
  PyRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                  "backslashreplace"));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

PyObject* raise_error(Error error) {
  std::string text = error.message();
  // The error is released before the exception is made; only its text crosses the boundary.
  { Error released = std::move(error); }
  return raise(PyExc_RuntimeError, text);
}

std::string type_qualified_name(PyObject* object) {
  PyRef name(PyType_GetQualName(Py_TYPE(object)));
  if (name) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size))
      return std::string(text, size);
  }
  PyErr_Clear();
  return "<failed to extract type name>";
}

PyObject* raise_cannot_convert(const char* parameter, PyObject* object, const char* target) {
  return raise(PyExc_TypeError,
               fmt::format("argument '{}': '{}' object cannot be converted to '{}'", parameter,
                           type_qualified_name(object), target));
}

void prefix_argument_error(const char* parameter) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, traceback);
    return;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef first(value);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyRef text(first ? PyObject_Str(first.get()) : nullptr);
  if (!text) return;  // the failure to read the message is what is reported
  PyRef message(PyUnicode_FromFormat("argument '%s': %U", parameter, text.get()));
  if (!message) return;
  PyRef replacement(PyObject_CallFunctionObjArgs(PyExc_TypeError, message.get(), nullptr));
  if (!replacement) return;
  if (PyObject* cause = PyException_GetCause(first.get()))
    PyException_SetCause(replacement.get(), cause);
  PyErr_SetObject(PyExc_TypeError, replacement.get());
}

PyObject* raise_internal_failure(const char* what) {
  // SystemError: the interpreter's own type for "this should not happen inside an extension".
  if (PyErr_Occurred()) PyErr_Clear();
  return raise(PyExc_SystemError, fmt::format("internal failure: {}", what));
}

}  // namespace zanbrel::py
