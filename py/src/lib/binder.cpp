/*
 * Binds a call's positional tuple and keyword dictionary to a fixed list of required parameters,
 * putting one borrowed reference in each parameter's slot. bind_arguments empties the slots and
 * copies the positional items in order. It then hands the dictionary to bind_keywords, which finds
 * each key's parameter with parameter_index and refuses a slot already filled. Last, it gathers
 * every slot still empty into one TypeError, whose name list quoted_list words. Each error helper
 * sets the exception and returns null.
 */
#include "py/src/lib/binder.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "py/src/lib/boundary.hpp"

namespace zanbrel::py {

namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // With two names only " and " is used; with three, index 1 gets ", " and index 2 gets ", and
    // ", giving 'a', 'b', and 'c'.
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

PyObject* raise_too_many(const ArgumentDescription& d, Py_ssize_t given) {
  return raise(PyExc_TypeError,
               fmt::format("{}() takes {} positional arguments but {} {} given", d.function_name,
                           d.parameters.size(), given, given == 1 ? "was" : "were"));
}

PyObject* raise_missing(const ArgumentDescription& d, const std::vector<const char*>& missing) {
  return raise(
      PyExc_TypeError,
      fmt::format("{}() missing {} required positional {}: {}", d.function_name, missing.size(),
                  missing.size() == 1 ? "argument" : "arguments", quoted_list(missing)));
}

// Index of the parameter whose name has exactly the keyword's UTF-8 bytes.
std::optional<size_t> parameter_index(const ArgumentDescription& d, std::string_view keyword) {
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    // A keyword that only starts with a parameter's name differs in length, so it matches nothing;
    // the first equal name wins.
    if (keyword == d.parameters[i]) return i;
  }
  return std::nullopt;
}

bool bind_keywords(const ArgumentDescription& d, PyObject* kwargs, std::span<PyObject*> slots) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    Py_ssize_t size = 0;
    // A key that is not a str gives null with no exception set, which is why the check below must
    // set one itself.
    const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
    if (!text) {
      if (!PyErr_Occurred())
        raise(PyExc_TypeError, fmt::format("{}() keywords must be strings", d.function_name));
      return false;
    }
    std::string_view keyword(text, size);
    std::optional<size_t> index = parameter_index(d, keyword);
    if (!index) {
      raise(PyExc_TypeError,
            fmt::format("{}() got an unexpected keyword argument '{}'", d.function_name, keyword));
      return false;
    }
    // A slot is filled only by a positional argument or an earlier keyword, so f(1, a=2) with
    // first parameter a fails here.
    if (slots[*index]) {
      raise(PyExc_TypeError, fmt::format("{}() got multiple values for argument '{}'",
                                         d.function_name, d.parameters[*index]));
      return false;
    }
    // Borrowed from the dictionary; the caller must keep kwargs alive while it uses the slots.
    slots[*index] = value;
  }
  return true;
}

}  // namespace

bool bind_arguments(const ArgumentDescription& d, PyObject* args, PyObject* kwargs,
                    std::span<PyObject*> slots) {
  // Precondition: slots has at least one entry per parameter, since every parameter index is
  // written or read below.
  for (PyObject*& slot : slots) slot = nullptr;
  Py_ssize_t given = args ? PyTuple_Size(args) : 0;
  // PyTuple_Size gives -1 with the exception already set when args is not a tuple.
  if (given < 0) return false;
  // Checked before any keyword, so too many positionals is reported even when a keyword is also
  // wrong.
  if (static_cast<size_t>(given) > d.parameters.size()) {
    raise_too_many(d, given);
    return false;
  }
  // Every i is below the parameter count here, so the write stays inside slots.
  for (Py_ssize_t i = 0; i < given; ++i) slots[i] = PyTuple_GetItem(args, i);
  if (kwargs && !bind_keywords(d, kwargs, slots)) return false;
  // Gathered in parameter order, so one message names every missing argument rather than the
  // first.
  std::vector<const char*> missing;
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    if (!slots[i]) missing.push_back(d.parameters[i]);
  }
  if (!missing.empty()) {
    raise_missing(d, missing);
    return false;
  }
  return true;
}

}  // namespace zanbrel::py
