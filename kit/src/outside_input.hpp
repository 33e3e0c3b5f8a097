// Limits on what comes into the engine from outside: strings that become operating-system paths,
// URLs or program arguments, the size of what one load reads into memory, and how long an outside
// party may stall a transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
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

// What a failure line of an outside tool shows of its command line and of its error output. Both
// repeat what the tool was given, and a URL among its arguments may hold a password
// ("http://user:password@host/clip.ts"), which no line the engine prints may show.
//
// The passwords of a text's URLs are found by a scan: after each "scheme://", the authority up to
// its first '/', '?' or '#' (in free text, such as an error output, also up to white space, a
// quote or an angle bracket), and in it the user-info's part from its first ':' to the last '@'.

// The program and its arguments joined by single spaces, each password of an argument's URL
// shown as "***" (as error texts show URLs), also wherever another argument repeats one, and
// control characters escaped as outside_text_shown escapes them.
std::string tool_command_shown(std::string_view program, std::span<const std::string> arguments);
// A tool's error output with every password of the URLs in `arguments` hidden ("***") wherever it
// stands: as given, percent-decoded and percent-encoded, and every run of 4 characters or more of
// those forms, since a tool may repeat a URL split or decoded in its own way; a shorter password
// where it stands between ':' and '@'. The password of a URL the output holds itself is hidden
// too. Everything else is left as it is, its lines kept.
std::string tool_output_shown(std::string_view output, std::span<const std::string> arguments);

}  // namespace zanbrel
