// Decoding of the texts found in ICC profiles.
#include "color/src/icc/icc_text.hpp"

#include <algorithm>

#include "foundation/src/utf8.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {

bool is_valid_utf8(std::span<const uint8_t> bytes) {
  // Lossy decoding replaces every ill-formed part with the well-formed U+FFFD, so the text comes
  // back unchanged exactly when it was valid.
  const std::string decoded = to_utf8_lossy(bytes);
  return decoded.size() == bytes.size() &&
         std::equal(decoded.begin(), decoded.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

Result<std::string> utf16be_to_utf8(std::span<const uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return fail(errors::ICCProfileFailedToParseUnicode{});
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<char32_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  };
  for (size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return fail(errors::ICCProfileFailedToParseUnicode{});
      const char32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return fail(errors::ICCProfileFailedToParseUnicode{});
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return fail(errors::ICCProfileFailedToParseUnicode{});
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace zanbrel
