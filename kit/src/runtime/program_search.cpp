/*
 * Replaces the calling process with a program: directly when its name holds a '/', otherwise
 * trying each colon-separated entry of the search path in turn, each candidate built in a stack
 * buffer.
 */
#include "kit/src/runtime/program_search.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zanbrel::detail {

void exec_searching_path(const char* program, const char* path, char* const* argv,
                         char* const* envp) {
  if (std::strchr(program, '/')) {
    ::execve(program, argv, envp);
    return;
  }
  const size_t name_length = std::strlen(program);
  if (name_length > NAME_MAX) {
    errno = ENAMETOOLONG;
    return;
  }
  bool refused = false;
  // Room for the longest entry tried, a '/', the name and its terminating null.
  char candidate[PATH_MAX + NAME_MAX + 2];
  for (const char* start = path;; ++start) {
    const char* end = std::strchr(start, ':');
    if (!end) end = start + std::strlen(start);
    const size_t length = static_cast<size_t>(end - start);
    if (length <= PATH_MAX) {
      // An empty entry names the working folder.
      std::memcpy(candidate, start, length);
      size_t at = length;
      if (length > 0) candidate[at++] = '/';
      std::memcpy(candidate + at, program, name_length + 1);
      ::execve(candidate, argv, envp);
      // A file found but refused is remembered, and the search goes on.
      if (errno == EACCES) {
        refused = true;
      } else if (errno != ENOENT && errno != ESTALE && errno != ENOTDIR && errno != ENODEV &&
                 errno != ETIMEDOUT) {
        return;
      }
    }
    if (*end == '\0') break;
    // The loop's ++start steps past the ':'; for "/bin::/usr/bin" the tries are /bin/name, name,
    // then /usr/bin/name.
    start = end;
  }
  if (refused) errno = EACCES;
}

}  // namespace zanbrel::detail
