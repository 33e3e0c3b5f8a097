#include "py/src/lib/exit_hooks.hpp"

#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/outside_input.hpp"
#include "py/src/lib/boundary.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

PyObject* wait_for_saves(PyObject*, PyObject*) {
  PyThreadState* released = PyEval_SaveThread();
  saves_in_flight().wait_until_none(kTransferStallLimit);
  PyEval_RestoreThread(released);
  Py_RETURN_NONE;
}

// Called by the interpreter after its end, where nothing can report a failure.
void end_saves() {
  try {
    saves_in_flight().end();
  } catch (...) {
  }
}

PyMethodDef kWaitForSaves = {"_wait_for_saves", wait_for_saves, METH_NOARGS, nullptr};

}  // namespace

int register_exit_hooks() {
  static bool registered = false;
  if (registered) return 0;
  PyRef atexit(PyImport_ImportModule("atexit"));
  if (!atexit) return -1;
  PyRef wait(PyCFunction_New(&kWaitForSaves, nullptr));
  if (!wait) return -1;
  PyRef done(PyObject_CallMethod(atexit.get(), "register", "O", wait.get()));
  if (!done) return -1;
  if (Py_AtExit(end_saves) != 0) {
    raise(PyExc_RuntimeError, "_py cannot register its end of saves");
    return -1;
  }
  registered = true;
  return 0;
}

}  // namespace zanbrel::py
