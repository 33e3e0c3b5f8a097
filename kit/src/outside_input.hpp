// Limits on what comes into the engine from outside: strings that become operating-system paths,
// URLs or program arguments, the size of what one load reads into memory, and how long an outside
// party may stall a transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

// The most bytes one load holds in memory, whether read from a local file or fetched over HTTP.
inline constexpr size_t kMaxLoadedBytes = size_t{1} << 30;

// The longest a transfer may go without moving a byte before it is given up: an HTTP peer that
// sends nothing, or the reader of a FIFO a save writes into that takes nothing.
inline constexpr std::chrono::seconds kTransferStallLimit{60};

// The operating system and the C libraries below the engine end a string at its first NUL byte,
// so a path, URL or argument holding one would silently name something shorter than it says.
bool has_nul(std::string_view text);
// InvalidInput "WHAT holds a NUL byte" (e.g. "the file path holds a NUL byte") when `text` has
// one.
Result<void> refuse_nul(std::string_view text, std::string_view what);

}  // namespace zanbrel
