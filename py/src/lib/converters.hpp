// Conversions of Python arguments into engine values, and of engine numbers back. Each argument
// converter returns nothing with the Python exception set; a TypeError of the interpreter has
// already been given the "argument '{}': " prefix with the parameter's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/src/bytes.hpp"
#include "kit/src/int128.hpp"
#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// Any object with an integer conversion, within the signed 64-bit range.
std::optional<int64_t> int64_argument(PyObject* object, const char* parameter);
// Within the signed 32-bit range; beyond it OverflowError "out of range integral type
// conversion attempted".
std::optional<int32_t> int32_argument(PyObject* object, const char* parameter);
// 0 to 2**64 - 1.
std::optional<uint64_t> uint64_argument(PyObject* object, const char* parameter);
// 0 to 2**128 - 1, read as its low and high 64-bit halves.
std::optional<u128> uint128_argument(PyObject* object, const char* parameter);
// A float, or any object with a float conversion.
std::optional<double> float_argument(PyObject* object, const char* parameter);
// A str, as UTF-8 (lone surrogates give the interpreter's UnicodeEncodeError).
std::optional<std::string> string_argument(PyObject* object, const char* parameter);
// A bytes object.
std::optional<Bytes> bytes_argument(PyObject* object, const char* parameter);
// A bool, or a NumPy boolean scalar read through its __bool__.
std::optional<bool> bool_argument(PyObject* object, const char* parameter);

// New Python int from a 128-bit value.
PyObject* int_from_u128(u128 value);
// New Python str from UTF-8 text.
PyObject* str_from(const std::string& text);

}  // namespace zanbrel::py
