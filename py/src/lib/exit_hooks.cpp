#include "py/src/lib/exit_hooks.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/outside_input.hpp"
#include "py/src/lib/boundary.hpp"
#include "py/src/lib/py_ref.hpp"

namespace zanbrel::py {

namespace {

// How long the wait goes without looking for a signal: Ctrl-C ends it within this.
constexpr std::chrono::milliseconds kSignalLookInterval{50};

// The exit status a signal handler asked for by raising during the wait; the very end of the
// process exits with it.
std::optional<int> g_requested_status;

// The text of `object`'s repr, or a stand-in when even that fails.
std::string repr_text(PyObject* object) {
  PyRef repr(PyObject_Repr(object));
  const char* text = repr ? PyUnicode_AsUTF8AndSize(repr.get(), nullptr) : nullptr;
  if (!text) {
    PyErr_Clear();
    return "an exception";
  }
  return text;
}

// The status Python gives a process that SystemExit `exit` ends: 0 for no code, the code when it
// is a number, else 1 (Python prints such a code; here it is in the line already).
int status_of_exit(PyObject* exit) {
  PyRef code(PyObject_GetAttrString(exit, "code"));
  if (!code) {
    PyErr_Clear();
    return 1;
  }
  if (code.get() == Py_None) return 0;
  if (!PyLong_Check(code.get())) return 1;
  const long status = PyLong_AsLong(code.get());
  if (status == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 1;
  }
  return static_cast<int>(status);
}

// Takes the exception a signal handler raised during the wait and says in one line that the wait
// ends for it. Ctrl-C leaves the process's status as it was; SystemExit (sys.exit in a handler)
// asks for its code, and any other exception for 1, as one left uncaught would.
void give_up_for_handler() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef kept_type(type);
  PyRef kept_value(value);
  PyRef kept_traceback(traceback);
  if (PyErr_GivenExceptionMatches(type, PyExc_KeyboardInterrupt)) {
    std::fputs("[zanbrel] interrupted: the saves still writing are given up\n", stderr);
    return;
  }
  g_requested_status =
      value && PyErr_GivenExceptionMatches(type, PyExc_SystemExit) ? status_of_exit(value) : 1;
  const std::string line = "[zanbrel] interrupted by " + repr_text(value ? value : type) +
                           ": the saves still writing are given up\n";
  std::fputs(line.c_str(), stderr);
}

// Waits in short stretches without the interpreter lock, and looks for signals in between: a
// Ctrl-C, or any exception a signal handler raises, ends the wait at once. When saves are still
// writing after all, be it for the limit or for a signal, they end here: their files go, and the
// threads inside one of their steps are given up rather than waited for (saves_in_flight), so
// that neither this wait nor the rest of the exit (the workers the contexts join) waits for them.
// The exception never leaves this function: Python would print it as ignored, with a traceback.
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
      give_up_for_handler();
      break;
    }
  }
  saves_in_flight().end();
  Py_RETURN_NONE;
}

// Called by the interpreter after its end, where nothing can report a failure. A status a signal
// handler asked for is the process's now: nothing of Python is left to run.
void end_saves() {
  try {
    saves_in_flight().end();
  } catch (...) {
  }
  if (g_requested_status) {
    std::fflush(nullptr);
    ::_exit(*g_requested_status);
  }
}

// Every save's write stops before it begins, for good, as in a file system that stopped answering.
void hold_write(SaveStep step, int) {
  while (step == SaveStep::write) std::this_thread::sleep_for(std::chrono::hours(1));
}

PyObject* hold_writes(PyObject*, PyObject*) {
  set_save_step_hook(hold_write);
  Py_RETURN_NONE;
}

PyMethodDef kWaitForSaves = {"_wait_for_saves", wait_for_saves, METH_NOARGS, nullptr};

PyMethodDef kTestHooks[] = {
    {"_hold_save_writes", hold_writes, METH_NOARGS,
     "For tests of the end of the process: every save's write stops before its next piece and "
     "never goes on."},
    {nullptr, nullptr, 0, nullptr},
};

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

// Not in __all__: no program is meant to call it.
int add_save_test_hooks(PyObject* module) { return PyModule_AddFunctions(module, kTestHooks); }

}  // namespace zanbrel::py
