// Type: the result of executing a graph node. `type_name` names any value; each reader accepts
// one value type and copies it into Python numbers, tuples, lists or value objects.
#include <vector>

#include "graph/src/value/typed_generic_list.hpp"
#include "py/src/lib/boundary.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"
#include "py/src/lib/instance.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// The Type held by the Python instance, returned by reference, so each reader below works on the
// stored value in place.
const Type& held(PyObject* self) { return value_of<Type>(self); }

// Builds the Python result from an accessor's value, or raises its error.
template <class T, class Convert>
PyObject* read(Result<T> value, Convert&& convert) {
  // An accessor error becomes a Python exception through raise_error and nullptr is returned;
  // `convert` runs only when the accessor succeeded.
  if (!value) return raise_error(std::move(value).error());
  return convert(*value);
}

// Builds a tuple of Python floats in component order, e.g. {1.5f, 2.0f} gives (1.5, 2.0); on any
// allocation failure it returns nullptr with the exception set and PyRef drops the partly filled
// tuple.
PyObject* float_tuple(std::initializer_list<float> components) {
  PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(components.size())));
  if (!tuple) return nullptr;
  Py_ssize_t i = 0;
  for (float c : components) {
    PyObject* item = PyFloat_FromDouble(c);
    // PyTuple_SetItem steals `item` even when it fails, so no separate decref is needed on that
    // path.
    if (!item || PyTuple_SetItem(tuple.get(), i++, item) < 0) return nullptr;
  }
  // release hands the new reference to the caller instead of letting PyRef decrement it.
  return tuple.release();
}

// The list counterpart of float_tuple: `wrap` must return a new reference for each item, and an
// empty vector gives an empty list.
template <class T, class Wrap>
PyObject* list_of(const std::vector<T>& items, Wrap&& wrap) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* item = wrap(items[i]);
    // PyList_SetItem also steals `item`, and the slots are pre-sized by PyList_New, so each index
    // is filled exactly once.
    if (!item || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) < 0) return nullptr;
  }
  return list.release();
}

// The typed items of a list variant: the list accessor, then the per-item check.
template <class T>
Result<std::vector<T>> typed_items(Result<GenericList> list,
                                   Result<TypedGenericList<T>> (GenericList::*view)() const) {
  // A value that is not a list fails here, before any per-item check runs.
  GenericList items = ZB_TRY(std::move(list));
  // The member pointer picks the typed view, e.g. &GenericList::as_int_list; its error propagates
  // unchanged.
  TypedGenericList<T> typed = ZB_TRY((items.*view)());
  // to_vec copies the items out so the Python conversion can iterate a plain std::vector<T>.
  return typed.to_vec();
}

// Position and size from the corners; i32 differences wrap as two's complement.
Bounds2iFields bounds2i_fields(const Bounds2iWrapped& b) {
  return {b.bounds.min.x, b.bounds.min.y, b.bounds.width(), b.bounds.height()};
}

PyObject* type_name(PyObject* self, PyObject*) {
  // Works on a value of any type: it reads the name of the value's type definition, not its
  // payload.
  return guarded([&] { return str_from(held(self).type_definition().name); });
}
PyObject* as_bool(PyObject* self, PyObject*) {
  // PyBool_FromLong returns a new reference to True or False.
  return guarded(
      [&] { return read(held(self).as_bool(), [](bool v) { return PyBool_FromLong(v); }); });
}
PyObject* as_int(PyObject* self, PyObject*) {
  // An int32_t always fits in a C long, so the conversion is exact.
  return guarded(
      [&] { return read(held(self).as_int(), [](int32_t v) { return PyLong_FromLong(v); }); });
}
PyObject* as_float(PyObject* self, PyObject*) {
  // float widens to double exactly; the Python float holds the same value.
  return guarded(
      [&] { return read(held(self).as_float(), [](float v) { return PyFloat_FromDouble(v); }); });
}
PyObject* as_string(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_string(), [](const std::string& v) { return str_from(v); });
  });
}
PyObject* as_float_list(PyObject* self, PyObject*) {
  return guarded([&] {
    // Two checks run in order: the value must be a list, then every item must be a float; only
    // then is the Python list built.
    return read(typed_items(held(self).as_float_list(), &GenericList::as_float_list),
                [](const auto& items) {
                  return list_of(items, [](float v) { return PyFloat_FromDouble(v); });
                });
  });
}
PyObject* as_int_list(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(typed_items(held(self).as_int_list(), &GenericList::as_int_list),
                [](const auto& items) {
                  return list_of(items, [](int32_t v) { return PyLong_FromLong(v); });
                });
  });
}
PyObject* as_composition(PyObject* self, PyObject*) {
  return guarded([&] {
    // The composition, sequence and profiled-colour readers hand the value to wrapper classes
    // instead of converting it into plain Python numbers.
    return read(held(self).as_composition(),
                [](CompositionValue v) { return wrap_composition(v); });
  });
}
PyObject* as_sequence(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_sequence(), [](SequenceValue v) { return wrap_sequence(v); });
  });
}
PyObject* as_profiled_color(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_profiled_color(),
                [](Opaque<ProfiledColor> v) { return wrap_profiled_color(v); });
  });
}
PyObject* as_profiled_color_list(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(
        typed_items(held(self).as_profiled_color_list(), &GenericList::as_profiled_color_list),
        [](const auto& items) {
          return list_of(items, [](auto v) { return wrap_profiled_color(v); });
        });
  });
}
PyObject* as_vector2i(PyObject* self, PyObject*) {
  return guarded([&] {
    // "(ii)" builds a 2-tuple of ints, e.g. Vector2i{3, -1} gives (3, -1).
    return read(held(self).as_vector2i(),
                [](Vector2i v) { return Py_BuildValue("(ii)", v.x, v.y); });
  });
}
PyObject* as_vector2f(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_vector2f(), [](Vector2f v) { return float_tuple({v.x, v.y}); });
  });
}
PyObject* as_vector3f(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_vector3f(), [](Vector3f v) { return float_tuple({v.x, v.y, v.z}); });
  });
}
PyObject* as_rgba_color(PyObject* self, PyObject*) {
  return guarded([&] {
    // Components come out in r, g, b, a order.
    return read(held(self).as_r_g_b_a_color(), [](RGBA v) {
      return float_tuple({v.r, v.g, v.b, v.a});
    });
  });
}
PyObject* as_lmsa_color(PyObject* self, PyObject*) {
  return guarded([&] {
    // l, m, s, then alpha.
    return read(held(self).as_l_m_s_a(), [](LMSA v) {
      return float_tuple({v.l, v.m, v.s, v.alpha});
    });
  });
}
PyObject* as_ok_lab_a(PyObject* self, PyObject*) {
  return guarded([&] {
    // The second and third items are the a and b fields; alpha comes last.
    return read(held(self).as_ok_lab_a(), [](OkLabA v) {
      return float_tuple({v.l, v.a, v.b, v.alpha});
    });
  });
}
PyObject* as_bounds2f(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(held(self).as_bounds2f(), [](const Bounds2f& b) {
      // The differences in 32-bit arithmetic, then all four widened.
      return wrap_bounds({b.min.x, b.min.y, b.width(), b.height()});
    });
  });
}
PyObject* as_bounds2i(PyObject* self, PyObject*) {
  return guarded([&] {
    // Uses the same bounds2i_fields conversion as each item of as_bounds2i_list, so single and
    // listed bounds agree.
    return read(held(self).as_bounds2i(),
                [](const Bounds2iWrapped& b) { return wrap_bounds2i(bounds2i_fields(b)); });
  });
}
PyObject* as_bounds2i_list(PyObject* self, PyObject*) {
  return guarded([&] {
    return read(typed_items(held(self).as_bounds2i_list(), &GenericList::as_bounds2i_list),
                [](const auto& items) {
                  return list_of(items, [](const Bounds2iWrapped& b) {
                    return wrap_bounds2i(bounds2i_fields(b));
                  });
                });
  });
}

// The record's name is the function identifier, and the docstring begins with the
// "name($self)\n--\n\n" signature form that CPython exposes as __text_signature__.
#define ZB_READER(name) \
  { #name, as_py_cfunction(name), METH_NOARGS, #name "($self)\n--\n\n" }
// Ends with the all-null sentinel CPython requires at the end of a method table.
PyMethodDef kMethods[] = {
    ZB_READER(type_name),
    ZB_READER(as_bool),
    ZB_READER(as_int),
    ZB_READER(as_float),
    ZB_READER(as_string),
    ZB_READER(as_float_list),
    ZB_READER(as_int_list),
    ZB_READER(as_composition),
    ZB_READER(as_sequence),
    ZB_READER(as_profiled_color),
    ZB_READER(as_profiled_color_list),
    ZB_READER(as_vector2i),
    ZB_READER(as_vector2f),
    ZB_READER(as_vector3f),
    ZB_READER(as_rgba_color),
    ZB_READER(as_lmsa_color),
    ZB_READER(as_ok_lab_a),
    ZB_READER(as_bounds2f),
    ZB_READER(as_bounds2i),
    ZB_READER(as_bounds2i_list),
    {nullptr, nullptr, 0, nullptr},
};
#undef ZB_READER

}  // namespace

PyTypeObject* type_class() {
  // The static cache persists across calls and is passed to define_class each time, so the class
  // can be built once and reused.
  static PyTypeObject* cache = nullptr;
  return define_class<Type>(
      cache, "builtins.Type",
      {{Py_tp_methods, kMethods},
       {Py_tp_doc, const_cast<char*>("The result of executing a graph node.")}});
}

// Moves `value` into a new instance of builtins.Type.
PyObject* wrap_type(Type value) { return wrap_in(type_class(), std::move(value)); }

}  // namespace zanbrel::py
