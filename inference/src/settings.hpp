// Where the inference servers are and how they are started: the environment variables read at
// each use, the port rule, and the interpreter and module-source look-ups with their fixed
// fallbacks.
//
// A fixed fallback location is code this process would run without anyone having named it, so
// it is used only when it is owned by root or by the current user and neither group nor others
// may write to it; anything else counts as not there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/src/failure.hpp"
#include "kit/src/error.hpp"

namespace zanbrel::inference {

// The variable's value, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// The port a variable's value names: decimal digits with one optional leading "+", from 1 to
// 65535. Anything else (empty, blanks, a sign "-", too large, and port 0, which would have
// the server pick a port the client never learns) gives nothing.
std::optional<uint16_t> parse_port(std::string_view text);
// parse_port of the variable, else `fallback`.
uint16_t port_from_env(const char* variable, uint16_t fallback);

// True when the path names something (links followed) owned by root or the current user that
// neither group nor others may write to.
bool trusted_location(const std::string& path);
// True when the path names an existing regular file (links followed).
bool regular_file(const std::string& path);

// The checkout the module was built from; the fixed candidates are looked for inside it.
std::string source_root();

// The segmentation server's interpreter: ZANBREL_SAM3_PYTHON (an existing regular file), else
// the first trusted regular file among the fixed candidates.
Result<std::string> resolve_python();
// Same, with the candidate list given (the fixed one is `sam3_python_candidates()`).
Result<std::string> resolve_python(const std::vector<std::string>& candidates);
std::vector<std::string> sam3_python_candidates();

// The background-removal server's interpreter: ZANBREL_REMOVE_BACKGROUND_PYTHON, else the
// segmentation interpreter, else the trusted candidate.
Result<std::string> resolve_background_python();
Result<std::string> resolve_background_python(const std::vector<std::string>& sam3_candidates,
                                              const std::string& candidate);
std::string background_python_candidate();

// PYTHONPATH for both servers: ZANBREL_SAM3_INFERENCE_SRC verbatim, else the first trusted
// candidate that exists; nothing when none is.
std::optional<std::string> inference_src();
std::optional<std::string> inference_src(const std::vector<std::string>& candidates);
std::vector<std::string> inference_src_candidates();

}  // namespace zanbrel::inference
