// Lossy UTF-8 decoding and plain encoding.
#include "foundation/src/utf8.hpp"

#include "kit/src/text_util.hpp"

namespace zanbrel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes match 10xxxxxx (0x80..0xBF); the mask keeps the top two bits for that test.
bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  // Each input byte yields at most one code point, so this reservation is never too small.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = p[i];
    // ASCII bytes, including 0x00, map to themselves.
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte; the narrowed ranges exclude overlong
    // forms, surrogates and values above U+10FFFF.
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;
    char32_t cp = 0;
    // C0 and C1 could only start overlong 2-byte forms, so they, F5..FF and stray continuation
    // bytes fall through to the single-byte replacement below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      // An E0 sequence with second byte below A0 would encode less than U+0800; ED above 9F would
      // encode surrogates.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      // F0 needs a second byte of at least 90 to reach U+10000; F4 allows at most 8F to stay
      // within U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // On failure the offending byte is not consumed; for E2 82 78 one U+FFFD covers E2 82 and 0x78
    // is decoded next as 'x'.
    size_t taken = 1;
    bool complete = true;
    for (; taken < length; ++taken) {
      if (i + taken >= n) {
        complete = false;
        break;
      }
      const uint8_t b = p[i + taken];
      const bool ok = taken == 1 ? (b >= low && b <= high) : is_continuation(b);
      if (!ok) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    out.push_back(complete ? cp : kReplacement);
    i += taken;
  }
  return out;
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// Decoding first means the result is always well-formed, whatever the input bytes.
std::string to_utf8_lossy(std::string_view bytes) { return encode_utf8(decode_utf8_lossy(bytes)); }

std::string to_utf8_lossy(std::span<const uint8_t> bytes) {
  return to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zanbrel
