#include "py/src/lib/exit_hooks.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/src/files/file_errors.hpp"
#include "kit/src/files/saves_in_flight.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/keeper_host.hpp"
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

// What each wait of the end gives up when a signal ends it.
constexpr const char* kSavesGivenUp = "the saves still writing are given up";
constexpr const char* kRemovalsGivenUp = "the temporary files not removed yet are left";

// The most files the line of those left names, so that it stays readable.
constexpr size_t kFilesNamed = 5;

// Takes the exception a signal handler raised during a wait, and gives the start of the line that
// says the wait ends for it. Ctrl-C leaves the process's status as it was; SystemExit (sys.exit
// in a handler) asks for its code, and any other exception for 1, as one left uncaught would.
std::string take_handler_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef kept_type(type);
  PyRef kept_value(value);
  PyRef kept_traceback(traceback);
  if (PyErr_GivenExceptionMatches(type, PyExc_KeyboardInterrupt)) return "[zanbrel] interrupted";
  g_requested_status =
      value && PyErr_GivenExceptionMatches(type, PyExc_SystemExit) ? status_of_exit(value) : 1;
  return "[zanbrel] interrupted by " + repr_text(value ? value : type);
}

// Says in one line that the wait for the saves ends for a signal handler's exception.
void give_up_for_handler(const std::string& given_up) {
  std::fputs((take_handler_exception() + ": " + given_up + "\n").c_str(), stderr);
}

// Says in one line which temporary files the end left (SavesInFlight::end), after `interruption`,
// the start of the line a signal gave, if one ended the wait; nothing when none was left and no
// signal came. The paths are escaped, so that no name breaks the line.
void report_files_left(const std::optional<std::string>& interruption,
                       const std::vector<std::string>& left) noexcept {
  if (!interruption && left.empty()) return;
  try {
    std::string line = (interruption ? *interruption + ": " : "[zanbrel] ") + kRemovalsGivenUp;
    for (size_t i = 0; i < left.size() && i < kFilesNamed; ++i)
      line += (i == 0 ? ": " : ", ") + path_shown(left[i]);
    if (left.size() > kFilesNamed)
      line += " and " + std::to_string(left.size() - kFilesNamed) + " more";
    std::fputs((line + "\n").c_str(), stderr);
  } catch (...) {
  }
}

// Ends the saves still in flight (SavesInFlight::end) and waits for the removal of their
// temporary files without the interpreter lock, taking it back every 50 ms to look for signals:
// a Ctrl-C, or any exception a signal handler raises, ends that wait as it ends the one for the
// saves, and the files not removed yet stay.
void end_saves_looking_for_signals() {
  PyThreadState* released = PyEval_SaveThread();
  std::optional<std::string> interruption;
  std::vector<std::string> left;
  try {
    left = saves_in_flight().end([&] {
      PyEval_RestoreThread(std::exchange(released, nullptr));
      const bool signalled = PyErr_CheckSignals() != 0;
      if (signalled) interruption = take_handler_exception();
      released = PyEval_SaveThread();
      return signalled;
    });
  } catch (...) {
  }
  // Taken back unless an exception left the lock held.
  if (released) PyEval_RestoreThread(released);
  report_files_left(interruption, left);
}

// Waits in short stretches without the interpreter lock, and looks for signals in between: a
// Ctrl-C, or any exception a signal handler raises, ends the wait at once. When saves are still
// writing after all, be it for the limit or for a signal, they end here: their files go, and the
// threads inside one of their steps are given up rather than waited for (saves_in_flight), so
// that neither this wait nor the rest of the exit (the workers the contexts join) waits for them.
// The removals of their files are waited for, within the limit again, unless a signal ends that
// wait too. The exception never leaves this function: Python would print it as ignored, with a
// traceback.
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
      give_up_for_handler(kSavesGivenUp);
      break;
    }
  }
  end_saves_looking_for_signals();
  Py_RETURN_NONE;
}

// Called by the interpreter after its end, where nothing can report a failure. The end's wait
// for removals looks for no signal here: Python has put back the default action of the signals it
// handled, so a Ctrl-C ends the process itself. A status a signal handler asked for is the
// process's now: nothing of Python is left to run. _exit runs none of the C library's exit hooks,
// so the trees of the keepers still running are killed here first, as that exit would: a keeper
// stopped or frozen would let its tool outlive the process.
void end_saves() {
  std::vector<std::string> left;
  try {
    left = saves_in_flight().end();
  } catch (...) {
  }
  report_files_left(std::nullopt, left);
  if (g_requested_status) {
    detail::kill_unanswered_keepers();
    std::fflush(nullptr);
    ::_exit(*g_requested_status);
  }
}

// The steps the test hooks hold.
std::atomic<bool> g_writes_held{false};
std::atomic<bool> g_removals_held{false};

// Every held step stops before it begins, for good, as in a file system that stopped answering.
void hold_step(SaveStep step, int) {
  const bool held = step == SaveStep::write    ? g_writes_held.load()
                    : step == SaveStep::remove ? g_removals_held.load()
                                               : false;
  while (held) std::this_thread::sleep_for(std::chrono::hours(1));
}

PyObject* hold_writes(PyObject*, PyObject*) {
  g_writes_held = true;
  set_save_step_hook(hold_step);
  Py_RETURN_NONE;
}

PyObject* hold_removals(PyObject*, PyObject*) {
  g_removals_held = true;
  set_save_step_hook(hold_step);
  Py_RETURN_NONE;
}

PyMethodDef kWaitForSaves = {"_wait_for_saves", wait_for_saves, METH_NOARGS, nullptr};

PyMethodDef kTestHooks[] = {
    {"_hold_save_writes", hold_writes, METH_NOARGS,
     "For tests of the end of the process: every save's write stops before its next piece and "
     "never goes on."},
    {"_hold_save_removals", hold_removals, METH_NOARGS,
     "For tests of the end of the process: every removal of a save's temporary file stops before "
     "its unlink and never goes on."},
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
