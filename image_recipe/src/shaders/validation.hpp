// Checks shader text that embeds caller-written WGSL before any pipeline is built from it.
#pragma once

#include <string_view>

#include "gpu/src/device.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Success when `source` parses and validates as a WGSL module. A text that does not parse fails
// with WgslParseError, one that parses but is not a valid module with WgslValidationError; both
// carry the whole source and a report that names line and column ("wgsl:LINE:COLUMN error: ...",
// the source line, a caret). Failures of the device itself are InternalUnexpected.
Result<void> validate_shader(const gpu::Device& device, std::string_view source);

// Whether the library's error text comes from its WGSL parser (lexing and grammar) rather than
// from the later semantic checks.
bool is_wgsl_parse_message(std::string_view message);

}  // namespace zanbrel
