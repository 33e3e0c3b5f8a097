#include "kit/src/runtime/start_failure.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel::detail {

namespace {

// The most characters of a search path or an interpreter a failure shows.
constexpr size_t kShownPath = 300;

// The kernel reads no more of a script's first line than this.
constexpr size_t kScriptLine = 256;

std::string shown(std::string_view text) { return outside_text_shown(text, kShownPath); }

std::string system_reason(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// `path` as the child saw it: a relative one from its working folder.
std::string as_seen(std::string path, const char* working_directory) {
  if (!working_directory || path.starts_with('/')) return path;
  std::string seen = working_directory;
  if (!seen.ends_with('/')) seen += '/';
  return seen + (path.empty() ? "." : path);
}

bool is_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first file of that name along the search path, as its entry names it; nullopt when no
// entry has one.
std::optional<std::string> first_along(std::string_view program, std::string_view search_path,
                                       const char* working_directory) {
  for (size_t start = 0;;) {
    const size_t end = std::min(search_path.find(':', start), search_path.size());
    const std::string_view entry = search_path.substr(start, end - start);
    // An empty entry names the working folder.
    std::string candidate =
        entry.empty() ? std::string(program) : std::string(entry) + "/" + std::string(program);
    if (is_file(as_seen(candidate, working_directory))) return candidate;
    if (end == search_path.size()) return std::nullopt;
    start = end + 1;
  }
}

// The interpreter a script's first line names ("#!/usr/bin/python3 -u" names /usr/bin/python3);
// nullopt when the file is no script or cannot be read. Reads no more than the kernel does.
std::optional<std::string> interpreter_of(const std::string& path) {
  // A regular file only: opening a FIFO could wait for a writer.
  if (!is_file(path)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char head[kScriptLine];
  ssize_t got;
  while ((got = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (got < 2 || head[0] != '#' || head[1] != '!') return std::nullopt;
  std::string_view line(head + 2, static_cast<size_t>(got) - 2);
  line = line.substr(0, line.find('\n'));
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  line.remove_prefix(first);
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

}  // namespace

Error program_start_failure(const char* program, const char* search_path,
                            const char* working_directory, int error) {
  const std::string_view name = program;
  const bool searched = name.find('/') == std::string_view::npos;
  // The file that was run, as its user named it or as the search found it.
  std::optional<std::string> found;
  if (!searched) {
    if (is_file(as_seen(program, working_directory))) found = program;
  } else if (error == ENOENT || error == EACCES || error == ENOEXEC) {
    found = first_along(name, search_path, working_directory);
  }
  const std::string reason = system_reason(error);
  const std::string along = " along the search path " + shown(search_path);
  std::string text;
  if (error == ENOENT && !found) {
    text = shown(name) + " was not found" + (searched ? along : "");
  } else if (error == ENOENT) {
    // The file is there, so what is missing is what runs it: a script's interpreter, or the
    // loader a program was built for.
    const std::optional<std::string> interpreter =
        interpreter_of(as_seen(*found, working_directory));
    text = shown(*found) + " could not be run, " +
           (interpreter ? "its interpreter " + shown(*interpreter) + " was not found"
                        : std::string("something it needs to start (its loader) was not found"));
  } else if (error == EACCES) {
    text = (found ? shown(*found) : shown(name) + (searched ? along : "")) + " may not be run";
  } else if (error == ENOEXEC && found) {
    text = shown(*found) + " is not a program this system can run";
  } else {
    text = shown(name) + " could not be run";
  }
  return errors::IoFailed{text + ": " + reason};
}

}  // namespace zanbrel::detail
