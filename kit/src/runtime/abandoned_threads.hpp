// Threads the end of the process has given up on: one caught in a system call that may never
// return (a write into a file system that stopped answering) is left to the process's exit, which
// ends it with the rest, rather than joined by whoever owns it.
#pragma once

#include <thread>

namespace zanbrel {

// Marks `thread` as given up: from now on it is never joined.
void abandon_thread(std::thread::id thread);

// Whether `thread` was given up.
bool is_abandoned(std::thread::id thread);

// Stops the calling thread for good, for one that finds it was given up: it touches nothing any
// more, so that what it would have gone on with may go away under it while the process ends.
[[noreturn]] void park_abandoned_thread();

}  // namespace zanbrel
