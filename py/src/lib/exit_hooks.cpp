#include "py/src/lib/exit_hooks.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/outside_input.hpp"
#include "py/src/lib/boundary.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// How long the wait goes without looking for a signal: Ctrl-C ends it within this.
constexpr std::chrono::milliseconds kSignalLookInterval{50};

// Waits in short stretches without the interpreter lock, and looks for signals in between: a
// Ctrl-C ends the wait at once. When saves are still writing after all, be it for the limit or
// for Ctrl-C, they end here: their files go and their writes stop, so that the rest of the exit
// (the workers the contexts join) does not wait for them either. Any other exception a signal
// handler raises goes on as an exception of this exit function.
PyObject* wait_for_saves(PyObject*, PyObject*) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kTransferStallLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    PyThreadState* released = PyEval_SaveThread();
    const bool none_left = saves_in_flight().wait_until_none(
        std::clamp(left, std::chrono::milliseconds(0), kSignalLookInterval));
    PyEval_RestoreThread(released);
    if (none_left) Py_RETURN_NONE;
    if (Clock::now() >= deadline) break;
    if (PyErr_CheckSignals() != 0) {
      if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) return nullptr;
      PyErr_Clear();
      std::fputs("[zanbrel] interrupted: the saves still writing are given up\n", stderr);
      break;
    }
  }
  saves_in_flight().end();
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
