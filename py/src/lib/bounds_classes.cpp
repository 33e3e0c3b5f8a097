// Bounds and Bounds2i: rectangles by position and size, with a text form that reads back
// exactly (shortest float digits, never an exponent).
#include <fmt/format.h>

#include <string>

#include "kit/src/float_format.hpp"
#include "py/src/lib/boundary.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

namespace {

// One getter per double member: the member pointer is a template argument, so x, y, width and
// height share this code.
template <class Fields, auto Member>
PyObject* get_float_field(PyObject* self, void*) {
  return guarded([&] { return PyFloat_FromDouble(value_of<Fields>(self).*Member); });
}

template <class Fields, auto Member>
PyObject* get_int_field(PyObject* self, void*) {
  // PyLong_FromLong takes a long, into which each int32_t member widens without loss.
  return guarded([&] { return PyLong_FromLong(value_of<Fields>(self).*Member); });
}

PyObject* bounds_repr(PyObject* self) {
  return guarded([&] {
    const BoundsFields& b = value_of<BoundsFields>(self);
    // format_float gives each double its exact round-trip text, so the repr can be read back field
    // for field.
    return str_from(fmt::format("Bounds(x={}, y={}, width={}, height={})", format_float(b.x),
                                format_float(b.y), format_float(b.width), format_float(b.height)));
  });
}

PyObject* bounds2i_repr(PyObject* self) {
  return guarded([&] {
    const Bounds2iFields& b = value_of<Bounds2iFields>(self);
    return str_from(
        fmt::format("Bounds2i(x={}, y={}, width={}, height={})", b.x, b.y, b.width, b.height));
  });
}

// No setter is given, so every attribute is read-only; the all-null entry ends the table for the
// interpreter.
PyGetSetDef kBoundsAttributes[] = {
    {"x", get_float_field<BoundsFields, &BoundsFields::x>, nullptr, "", nullptr},
    {"y", get_float_field<BoundsFields, &BoundsFields::y>, nullptr, "", nullptr},
    {"width", get_float_field<BoundsFields, &BoundsFields::width>, nullptr, "", nullptr},
    {"height", get_float_field<BoundsFields, &BoundsFields::height>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Same layout as kBoundsAttributes, with integer getters over the int32_t fields.
PyGetSetDef kBounds2iAttributes[] = {
    {"x", get_int_field<Bounds2iFields, &Bounds2iFields::x>, nullptr, "", nullptr},
    {"y", get_int_field<Bounds2iFields, &Bounds2iFields::y>, nullptr, "", nullptr},
    {"width", get_int_field<Bounds2iFields, &Bounds2iFields::width>, nullptr, "", nullptr},
    {"height", get_int_field<Bounds2iFields, &Bounds2iFields::height>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The static cache is handed to define_class together with the slots, which makes the class on
// first use.
PyTypeObject* bounds_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<BoundsFields>(
      cache, "builtins.Bounds",
      {{Py_tp_getset, kBoundsAttributes}, {Py_tp_repr, reinterpret_cast<void*>(bounds_repr)}});
}

// Same as bounds_class, with its own cache, name and slots.
PyTypeObject* bounds2i_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<Bounds2iFields>(
      cache, "builtins.Bounds2i",
      {{Py_tp_getset, kBounds2iAttributes}, {Py_tp_repr, reinterpret_cast<void*>(bounds2i_repr)}});
}

// Each call builds a new object of the class around the fields given, making the class first if it
// is not made yet.
PyObject* wrap_bounds(BoundsFields fields) { return wrap_in(bounds_class(), fields); }
PyObject* wrap_bounds2i(Bounds2iFields fields) { return wrap_in(bounds2i_class(), fields); }

}  // namespace zanbrel::py
