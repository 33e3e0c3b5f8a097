// What a failure line of an outside tool (ffprobe, ffmpeg, convert) shows of its command line and
// of its error output. Both repeat what the tool was given, and a URL among its arguments may hold
// a password ("http://user:password@host/clip.ts"), which no line the engine prints may show. The
// hiding is the one error texts about requests get (url.hpp), with the scan fitted to a tool: its
// own URL reader takes a backslash for no slash, and an argument is one URL, spaces and all.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zanbrel::network {

// The program and its arguments joined by single spaces, with each one's own password shown as
// "***" and nothing else hidden: the one the URL parser reads (as url_shown hides it) and the one a
// scan of the argument finds (scanned_url_passwords: after "://", its user-info's part from its
// first ':' to its last '@', also where a password written raw holds a '/', '?' or '#' and the
// argument is no URL). Control characters are escaped as outside_text_shown escapes them.
std::string tool_command_shown(std::string_view program, std::span<const std::string> arguments);

// A tool's error output with every password of the URLs in `arguments` (as tool_command_shown
// finds them) hidden ("***") wherever it stands, as mark_password_pieces finds it: as given,
// decoded and encoded, every run of 4 characters or more of those forms, since a tool may repeat
// its URL split or decoded in its own way, and a shorter password where it stands between ':' and
// '@'. The password of a URL the output holds itself is hidden too, as scanned_url_passwords
// finds it in a text (a URL ending also at a space, a quote or an angle bracket). Everything else
// is left as it is, its lines kept.
std::string tool_output_shown(std::string_view output, std::span<const std::string> arguments);

}  // namespace zanbrel::network
