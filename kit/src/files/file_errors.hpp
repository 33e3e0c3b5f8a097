// The errors the file functions share.
#pragma once

#include <cstddef>
#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

// IoFailed with the system's text for `error`.
std::unexpected<Error> io_error(int error);
// IoFailed "PATH is not a regular file". Both show the path with its control characters and
// bytes that are not UTF-8 as escapes, as append_controls_escaped does.
std::unexpected<Error> not_a_regular_file(const std::string& path);
// IoFailed "PATH is larger than the limit of N bytes".
std::unexpected<Error> larger_than_limit(const std::string& path, size_t max_bytes);

}  // namespace zanbrel
