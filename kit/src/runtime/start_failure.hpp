// Why a program could not be started, in the words its user needs: the failure line of a tool
// ("Failed to run ffprobe: ...") shows it as it is.
#pragma once

#include "kit/src/error.hpp"

namespace zanbrel::detail {

// IoFailed for a program whose exec failed with `error`: what was looked for and where, ending
// with the system's reason, e.g.
//   "ffprobe was not found along the search path /usr/bin:/bin: No such file or directory (os
//    error 2)"
//   "/opt/tools/probe may not be run: Permission denied (os error 13)"
//   "/opt/tools/probe could not be run, its interpreter /usr/bin/python9 was not found: No such
//    file or directory (os error 2)"
// `program` is a path when it holds a '/', otherwise a name looked up along `search_path`; a
// relative path is taken from `working_directory` (null for the host's own). Looks at the files
// again to tell a missing program from one whose interpreter is missing, reading at most the
// first line of a script.
Error program_start_failure(const char* program, const char* search_path,
                            const char* working_directory, int error);

}  // namespace zanbrel::detail
