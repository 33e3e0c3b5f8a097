// Decoding of untrusted UTF-8: every ill-formed sequence becomes U+FFFD, never an error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zanbrel {

// Code points of `bytes`; each maximal ill-formed subpart (the longest prefix of a well-formed
// sequence, or one byte) becomes one U+FFFD, as the Unicode Standard recommends.
std::u32string decode_utf8_lossy(std::string_view bytes);

// The same text re-encoded as well-formed UTF-8.
std::string to_utf8_lossy(std::string_view bytes);
std::string to_utf8_lossy(std::span<const uint8_t> bytes);

// UTF-8 of code points that are all Unicode scalar values (no surrogates, at most U+10FFFF).
std::string encode_utf8(std::u32string_view code_points);

}  // namespace zanbrel
