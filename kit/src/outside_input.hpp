// Limits on what comes into the engine from outside: strings that become operating-system paths,
// URLs or program arguments, and the size of what one load reads into memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

// The most bytes one load holds in memory, whether read from a local file or fetched over HTTP.
inline constexpr size_t kMaxLoadedBytes = size_t{1} << 30;

// The operating system and the C libraries below the engine end a string at its first NUL byte,
// so a path, URL or argument holding one would silently name something shorter than it says.
bool has_nul(std::string_view text);
// InvalidInput "WHAT holds a NUL byte" (e.g. "the file path holds a NUL byte") when `text` has
// one.
Result<void> refuse_nul(std::string_view text, std::string_view what);

}  // namespace zanbrel
