// Unicode Normalization Form C (UAX #15).
#pragma once

#include <string>
#include <string_view>

namespace zanbrel {

// NFC of well-formed code points (as decode_utf8_lossy yields), as UTF-8.
std::string to_nfc(std::u32string_view code_points);

}  // namespace zanbrel
