// Context: the runtime (thread pool, GPU device, caches) behind every execution; the one class
// Python can instantiate. Creation blocks the calling thread, interpreter lock held.
#include <fmt/format.h>

#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/fork_advice.hpp"
#include "py/src/lib/call.hpp"
#include "py/src/lib/class_argument.hpp"
#include "py/src/lib/classes.hpp"
#include "py/src/lib/instance.hpp"

namespace zanbrel::py {

namespace {

PyObject* new_context(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return call_with_arguments<0>({"Context.__new__", {}}, args, kwargs, [&](auto&) -> PyObject* {
    Result<Context> context = block_on(Context::create(context::current_dir_root_path()));
    if (!context) return raise_error(std::move(context).error());
    return make_instance(type, std::move(*context));
  });
}

}  // namespace

PyTypeObject* context_class() {
  static PyTypeObject* cache = nullptr;
  return define_class<Context>(cache, "builtins.Context",
                               {{Py_tp_new, reinterpret_cast<void*>(new_context)},
                                {Py_tp_doc, const_cast<char*>("Context()\n--\n\n")}});
}

// A Context a forked child inherited has no threads to run on there: refused rather than left
// to wait for good.
const Context* context_argument(PyObject* object, const char* parameter) {
  const Context* context =
      instance_argument<Context>(object, context_class(), parameter, "Context");
  if (context && !context->is_in_owning_process()) {
    raise(PyExc_RuntimeError,
          fmt::format("this Context belongs to the process this one was forked from and cannot "
                      "run here; {}",
                      kForkedChildAdvice));
    return nullptr;
  }
  return context;
}

}  // namespace zanbrel::py
