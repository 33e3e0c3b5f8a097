// The errors the file functions share.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

// IoFailed with the system's text for `error`.
std::unexpected<Error> io_error(int error);
// A path as an error repeats it: escaped and cut as outside_text_shown shows text from outside
// (a name can hold any byte but NUL and '/', and a path can be long).
std::string path_shown(std::string_view path);

// IoFailed "PATH is not a regular file". Both show the path as path_shown does.
std::unexpected<Error> not_a_regular_file(const std::string& path);
// Nothing when `info` tells a regular file; otherwise the system's "Is a directory" for a folder,
// and not_a_regular_file for anything else (a device or FIFO may never end, or never answer).
Result<void> refuse_unless_regular(const std::string& path, const struct stat& info);
// IoFailed "PATH is larger than the limit of N bytes".
std::unexpected<Error> larger_than_limit(const std::string& path, size_t max_bytes);

}  // namespace zanbrel
