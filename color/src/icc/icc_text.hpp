// Decoding of the texts found in ICC profiles: strict UTF-8 and UTF-16BE (lossy UTF-8 is
// foundation/src/utf8.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kit/src/error.hpp"

namespace zanbrel {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::span<const uint8_t> bytes);
// Big-endian UTF-16 code units as UTF-8; an unpaired surrogate or an odd byte count fails with
// ICCProfileFailedToParseUnicode.
Result<std::string> utf16be_to_utf8(std::span<const uint8_t> bytes);

}  // namespace zanbrel
