/*
 * Converts Python arguments into engine values and engine numbers back into Python objects.
 * Integer converters start from integer_of, which calls __index__ and prefixes a TypeError with
 * the parameter's name. Range failures after that are OverflowError, raised by the interpreter or
 * by raise, without the prefix. str, bytes and bool arguments that fail their type check get
 * raise_cannot_convert's message. For 128-bit values a Python int is split into two 64-bit halves
 * with a shift by 64, and int_from_u128 joins them again with a shift and an or.
 */
#include "py/src/lib/converters.hpp"

#include <limits>
#include <vector>

#include "py/src/lib/boundary.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// The object's integer form (__index__), with a prefixed TypeError when it has none.
PyRef integer_of(PyObject* object, const char* parameter) {
  // __index__ refuses floats, so 3.0 fails with a TypeError while a bool or an int subclass
  // passes.
  PyRef index(PyNumber_Index(object));
  if (!index) prefix_argument_error(parameter);
  return index;
}

bool is_numpy_bool(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  PyRef name(PyType_GetName(type));
  PyRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  // Any failure to read the name or module is cleared and answers false, so an unusual type is
  // simply not a NumPy bool.
  if (!name || !module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  bool named_bool = PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                    PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0;
  return named_bool && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

}  // namespace

std::optional<int64_t> int64_argument(PyObject* object, const char* parameter) {
  PyRef index = integer_of(object, parameter);
  if (!index) return std::nullopt;
  long long value = PyLong_AsLongLong(index.get());
  // -1 is also a valid value, so only the exception being set marks a failure.
  if (value == -1 && PyErr_Occurred()) return std::nullopt;  // OverflowError, unprefixed
  return static_cast<int64_t>(value);
}

std::optional<int32_t> int32_argument(PyObject* object, const char* parameter) {
  std::optional<int64_t> wide = int64_argument(object, parameter);
  if (!wide) return std::nullopt;
  // For example 2**31 fits 64 bits but exceeds 2147483647, so it ends here.
  if (*wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max()) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return std::nullopt;
  }
  return static_cast<int32_t>(*wide);
}

std::optional<uint64_t> uint64_argument(PyObject* object, const char* parameter) {
  PyRef index = integer_of(object, parameter);
  if (!index) return std::nullopt;
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // A negative number sets the interpreter's OverflowError, which also returns the all-ones value.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<uint64_t>(value);
}

std::optional<u128> uint128_argument(PyObject* object, const char* parameter) {
  PyRef index = integer_of(object, parameter);
  if (!index) return std::nullopt;
  PyRef zero(PyLong_FromLong(0));
  if (!zero) return std::nullopt;
  // Checked first, because the mask below would silently take the low bits of a negative number.
  int negative = PyObject_RichCompareBool(index.get(), zero.get(), Py_LT);
  if (negative < 0) return std::nullopt;
  if (negative) {
    raise(PyExc_OverflowError, "can't convert negative int to unsigned");
    return std::nullopt;
  }
  PyRef shift(PyLong_FromLong(64));
  // For example 2**64 + 3 gives a high half of 1 and a low half of 3.
  PyRef high_part(shift ? PyNumber_Rshift(index.get(), shift.get()) : nullptr);
  if (!high_part) return std::nullopt;
  // The interpreter's "int too big to convert" when the high half itself overflows.
  unsigned long long high = PyLong_AsUnsignedLongLong(high_part.get());
  if (high == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  // The mask keeps the low 64 bits without an overflow check, as the high bits were handled above.
  unsigned long long low = PyLong_AsUnsignedLongLongMask(index.get());
  if (low == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return make_u128(high, low);
}

std::optional<double> float_argument(PyObject* object, const char* parameter) {
  // PyFloat_AsDouble also accepts objects with __float__ or __index__, so an int argument converts
  // too.
  double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    prefix_argument_error(parameter);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> string_argument(PyObject* object, const char* parameter) {
  if (!PyUnicode_Check(object)) {
    raise_cannot_convert(parameter, object, "PyString");
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) return std::nullopt;  // UnicodeEncodeError, unprefixed
  // The size is passed, so an embedded NUL stays in the string.
  return std::string(text, size);
}

std::optional<Bytes> bytes_argument(PyObject* object, const char* parameter) {
  if (!PyBytes_Check(object)) {
    raise_cannot_convert(parameter, object, "PyBytes");
    return std::nullopt;
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(object, &data, &size) < 0) return std::nullopt;
  const auto* first = reinterpret_cast<const uint8_t*>(data);
  // The bytes are copied into a new vector, so the result does not depend on the Python object's
  // lifetime.
  return Bytes::make(std::vector<uint8_t>(first, first + size));
}

std::optional<bool> bool_argument(PyObject* object, const char* parameter) {
  // True and False are singletons, so identity decides the value.
  if (PyBool_Check(object)) return object == Py_True;
  if (!is_numpy_bool(object)) {
    raise_cannot_convert(parameter, object, "PyBool");
    return std::nullopt;
  }
  // __bool__ must give a real bool; anything else is refused with the cannot-be-converted
  // TypeError.
  PyRef result(PyObject_CallMethod(object, "__bool__", nullptr));
  if (!result) return std::nullopt;
  if (!PyBool_Check(result.get())) {
    raise_cannot_convert(parameter, result.get(), "PyBool");
    return std::nullopt;
  }
  return result.get() == Py_True;
}

PyObject* int_from_u128(u128 value) {
  PyRef high(PyLong_FromUnsignedLongLong(high_half(value)));
  PyRef low(PyLong_FromUnsignedLongLong(low_half(value)));
  PyRef shift(PyLong_FromLong(64));
  if (!high || !low || !shift) return nullptr;
  // The high half shifted left by 64 and or'ed with the low half gives back the 128-bit number.
  PyRef shifted(PyNumber_Lshift(high.get(), shift.get()));
  if (!shifted) return nullptr;
  return PyNumber_Or(shifted.get(), low.get());
}

PyObject* str_from(const std::string& text) {
  // The length is passed, so embedded NULs are kept; bytes that are not UTF-8 make this fail with
  // the exception set.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace zanbrel::py
