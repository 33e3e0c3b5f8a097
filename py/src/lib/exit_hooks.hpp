// What the module does as the interpreter ends: a save an execution left running when it failed,
// or one started just before the program returned, may still be writing its temporary file.
#pragma once

#include "py/src/lib/python.hpp"

namespace zanbrel::py {

// Registers the two steps of the end, once per process; 0, or -1 with the exception set.
// - With Python's own exit functions, while the interpreter and its objects are still whole, it
//   waits for the saves in flight to finish, for the stall limit of transfers at most, with the
//   interpreter lock let go: the saves need no lock, and a save that finishes here leaves the
//   rest of its execution to end while the interpreter is torn down, before the process goes.
//   A Ctrl-C ends the wait at once, with one line on standard error and no traceback, and so does
//   any exception a signal handler raises meanwhile; sys.exit(N) in a handler makes N the
//   process's exit status, any other exception 1. Saves still in flight when the wait ends that
//   way, or when it runs out, are ended there and then, without waiting for the step in hand (a
//   write, a flush, a close, a rename), and the removals of their temporary files are waited for,
//   for the stall limit again at most; a signal ends that wait the same way, leaving the files
//   not removed yet. One line names the files left, if any.
// - Last of all, once no Python code can run any more, it removes the temporary files of saves
//   still in flight, waiting for that as above but looking for no signal (a Ctrl-C there takes
//   the default action, which Python has put back, and ends the process), and refuses new saves;
//   then a status a signal handler asked for ends the process, once the trees of the outside
//   tools' keepers still running are killed, as the process's own exit would.
// Both act on the saves of the process they run in: a forked child neither waits for the
// parent's saves nor removes their files (saves_in_flight).
int register_exit_hooks();

// Adds `_hold_save_writes()` and `_hold_save_removals()` to the module, for tests of the end of
// the process (set_save_step_hook): from then on every save's write, or every removal of a
// temporary file, stops and never goes on; 0, or -1 with the exception set.
int add_save_test_hooks(PyObject* module);

}  // namespace zanbrel::py
