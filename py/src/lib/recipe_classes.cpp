// ImageRecipe, MovieRecipe and ProfiledColor: the composition, sequence and colour values that
// Type readers hand out. Compositions render to PNG bytes, sequences report their duration and
// export to GIF; colours convert to XYZ or OkLab.
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image_recipe/src/builders/recipe_output.hpp"
#include "image_recipe/src/profiled_color/profiled_color.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "movie_recipe/src/export/gif.hpp"
#include "py/src/lib/call.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/converters.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

namespace {

// kContextParameter is shared by to_image_bytes and both colour conversions, since each takes only
// a context.
constexpr const char* kContextParameter[] = {"context"};
constexpr const char* kExportGifParameters[] = {"context", "frame_rate"};

// Renders on the calling thread, keeping the interpreter lock for the whole render, readback
// and encoding; the composition stays usable afterwards.
PyObject* to_image_bytes(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<1>(
      {"ImageRecipe.to_image_bytes", kContextParameter}, args, kwargs,
      [self](auto& slots) -> PyObject* {
        const Context* context = context_argument(slots[0], "context");
        if (!context) return nullptr;
        // The cast is valid because this method is listed only on image_recipe_class, whose
        // instances hold a CompositionValue.
        const CompositionValue& composition = value_of<CompositionValue>(self);
        // A composition without a recipe raises an internal error instead of dereferencing null.
        if (!composition.recipe) {
          return raise_error(errors::InternalUnexpected{"composition holds no recipe"});
        }
        // block_on waits here until the asynchronous render yields its bytes or an error.
        Result<std::vector<uint8_t>> png =
            block_on(render_recipe_to_png_bytes(*composition.recipe, *context));
        if (!png) return raise_error(std::move(png.error()));
        // PyBytes_FromStringAndSize copies the bytes, so the vector can be freed when the lambda
        // returns. On allocation failure it returns null with the exception set.
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(png->data()),
                                         static_cast<Py_ssize_t>(png->size()));
      });
}

PyObject* duration(PyObject* self, PyObject*) {
  return guarded([self]() -> PyObject* {
    const SequenceValue& sequence = value_of<SequenceValue>(self);
    // The same guard as in to_image_bytes: an empty sequence raises instead of dereferencing null.
    if (!sequence.recipe)
      return raise_error(errors::InternalUnexpected{"sequence holds no recipe"});
    // The braces compile only if duration() converts to double without narrowing.
    return PyFloat_FromDouble(double{sequence.recipe->duration()});
  });
}

// Runs the whole export on the calling thread, which sleeps while frames render.
PyObject* export_gif(PyObject* self, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<2>(
      {"MovieRecipe.export_gif", kExportGifParameters}, args, kwargs,
      [self](auto& slots) -> PyObject* {
        const Context* context = context_argument(slots[0], "context");
        if (!context) return nullptr;
        // Only the 32-bit range is checked here. The value goes unchanged to the export, which
        // settles any further limits.
        const std::optional<int32_t> frame_rate = int32_argument(slots[1], "frame_rate");
        if (!frame_rate) return nullptr;
        const SequenceValue& sequence = value_of<SequenceValue>(self);
        if (!sequence.recipe) {
          return raise_error(errors::InternalUnexpected{"sequence holds no recipe"});
        }
        Result<std::vector<uint8_t>> gif =
            block_on(zanbrel::export_gif(*sequence.recipe, *context, *frame_rate));
        if (!gif) return raise_error(std::move(gif.error()));
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(gif->data()),
                                         static_cast<Py_ssize_t>(gif->size()));
      });
}

using ColorConversion = Result<std::array<float, 4>> (ProfiledColor::*)(const Context&) const;

// The colour's four components in another representation, widened into a tuple; the
// conversion runs on the calling thread.
template <const char* Name, ColorConversion Convert>
PyObject* convert_color(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Each instantiation is one Python method. Name labels the call for argument errors, and Convert
  // picks the ProfiledColor member that does the conversion.
  return call_with_arguments<1>(
      {Name, kContextParameter}, args, kwargs, [self](auto& slots) -> PyObject* {
        const Context* context = context_argument(slots[0], "context");
        if (!context) return nullptr;
        // The Opaque wrapper can hold no colour, and that case raises instead of being
        // dereferenced.
        const ProfiledColor* color = value_of<Opaque<ProfiledColor>>(self).get();
        if (!color) return raise_error(errors::InternalUnexpected{"colour value holds no colour"});
        Result<std::array<float, 4>> c = (color->*Convert)(*context);
        if (!c) return raise_error(std::move(c.error()));
        // The four floats are widened to double for the "d" format and keep the array's order in
        // the resulting 4-tuple.
        return Py_BuildValue("(dddd)", double{(*c)[0]}, double{(*c)[1]}, double{(*c)[2]},
                             double{(*c)[3]});
      });
}

// These are named constexpr char arrays, not literals, because only an object with a name can
// serve as the template's const char* argument.
constexpr char kToXyza[] = "ProfiledColor.to_xyza";
constexpr char kToOklaba[] = "ProfiledColor.to_oklaba";

// Each table ends with an all-null entry, and its docstrings give the text signature in the same
// form as Graph's.
PyMethodDef kImageRecipeMethods[] = {
    {"to_image_bytes", as_py_cfunction(to_image_bytes), METH_VARARGS | METH_KEYWORDS,
     "to_image_bytes($self, context)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef kMovieRecipeMethods[] = {
    {"duration", as_py_cfunction(duration), METH_NOARGS, "duration($self)\n--\n\n"},
    {"export_gif", as_py_cfunction(export_gif), METH_VARARGS | METH_KEYWORDS,
     "export_gif($self, context, frame_rate)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef kProfiledColorMethods[] = {
    {"to_xyza", as_py_cfunction(convert_color<kToXyza, &ProfiledColor::to_xyza>),
     METH_VARARGS | METH_KEYWORDS, "to_xyza($self, context)\n--\n\n"},
    {"to_oklaba", as_py_cfunction(convert_color<kToOklaba, &ProfiledColor::to_oklaba>),
     METH_VARARGS | METH_KEYWORDS, "to_oklaba($self, context)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Each class getter keeps its own cache, so each class is created once and a failed creation is
// tried again on the next call.
PyTypeObject* image_recipe_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<CompositionValue>(
      cache, "builtins.ImageRecipe",
      {{Py_tp_methods, kImageRecipeMethods},
       {Py_tp_doc,
        const_cast<char*>("Wraps image_recipe::ImageRecipe for Python.\n"
                          "Methods return new PyImageRecipe instances following ImageRecipe's "
                          "immutable builder pattern.")}});
}

PyTypeObject* movie_recipe_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<SequenceValue>(
      cache, "builtins.MovieRecipe",
      {{Py_tp_methods, kMovieRecipeMethods},
       {Py_tp_doc, const_cast<char*>("Wraps movie_recipe::MovieRecipe for Python.")}});
}

PyTypeObject* profiled_color_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<Opaque<ProfiledColor>>(
      cache, "builtins.ProfiledColor",
      {{Py_tp_methods, kProfiledColorMethods},
       {Py_tp_doc, const_cast<char*>("Wraps image_recipe::ProfiledColor for Python.")}});
}

// Each wrap_* function makes its class on demand and returns null with the exception set when the
// class or the object cannot be made.
PyObject* wrap_composition(CompositionValue composition) {
  return wrap_in(image_recipe_class(), std::move(composition));
}
PyObject* wrap_sequence(SequenceValue sequence) {
  return wrap_in(movie_recipe_class(), std::move(sequence));
}
PyObject* wrap_profiled_color(Opaque<ProfiledColor> color) {
  return wrap_in(profiled_color_class(), std::move(color));
}

}  // namespace zanbrel::py
