// Running a program by name the way the engine's children are started: the program named, or
// the first of that name along a search path. Only async-signal-safe calls, so that a child that
// still shares its parent's memory may use it.
#pragma once

namespace zanbrel::detail {

// execvpe without its fallback of running a file the kernel refuses (ENOEXEC) through the
// shell, as posix_spawnp does. Returns only when the program could not be run, with errno set:
// a directory that cannot be searched or holds no such file is passed over; the error of the
// last try is kept, or EACCES when some file was found but could not be run. An empty entry of
// `path` names the working folder.
void exec_searching_path(const char* program, const char* path, char* const* argv,
                         char* const* envp);

}  // namespace zanbrel::detail
