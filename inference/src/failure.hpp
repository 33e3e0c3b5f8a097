// How the inference clients fail. Each failure keeps the kind of what went wrong, decided where
// it happens, so a user is told their input is at fault only when it is:
//   UserInputError          the server refused the input (an answer of status 400 to 499 but
//                           408 and 429), or the settings name no interpreter or module source
//   RemoteExecutionFailure  the server failed: any other status that is not a success (408,
//                           its time-out, and 429, its throttling, among them), or a server
//                           that never became ready
//   IoFailed                the files of a request, starting the server, and the connection
//                           (refused, broken, an answer that is not HTTP)
//   Timeout                 a time-out of the request, with the figure of the limit that fired
//   JsonParsingFailed       an answer or a detections file that is not what was asked for
//   InternalUnexpected      faults of this engine (the HTTP client, the runtime)
// The texts are the client's ("SAM3 image request failed: connection refused"): an outer step
// that adds its words keeps the inner step's kind.
#pragma once

#include <string>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel::inference {

std::unexpected<Error> user_input_failure(std::string text);
std::unexpected<Error> io_failure(std::string text);
std::unexpected<Error> parse_failure(std::string text);

// The server's answer of a status that is not a success: `words` ("SAM3 image server error: ")
// followed by the answer's text as answer_text_shown gives it; a refusal of the input for 400 to
// 499 but 408 and 429, else the server's own failure.
std::unexpected<Error> answer_failure(long status, std::string_view words, std::string_view body);

// A server's answer text as an error shows it: as outside_text_shown gives it (cut after
// kShownOutsideCharacters characters as shown, with how many more were cut; control characters
// and bytes that are not UTF-8 as backslash escapes), so an answer can neither flood nor rewrite
// what a user reads. An empty answer is named by its status instead.
std::string answer_text_shown(long status, std::string_view body);

// The text a failure carries: a text-carrying variant's own text, else the display text.
std::string failure_text(const Error& error);

// `error` with `words` put before its text, of the same kind; a kind without a text of its own
// (Timeout) is returned unchanged.
std::unexpected<Error> with_context(const std::string& words, Error error);

}  // namespace zanbrel::inference
