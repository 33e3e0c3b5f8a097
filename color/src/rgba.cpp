// Hexadecimal colour parsing.
#include "color/src/rgba.hpp"

#include <array>
#include <cstdint>

namespace zanbrel {
namespace {

bool is_unicode_white_space(char32_t c) {
  // White space here is the ASCII controls from tab to carriage return, the space, and the listed
  // Unicode space and separator code points.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 scalar starting at `pos`; its length in `len` (0 when malformed).
char32_t decode_at(std::string_view s, size_t pos, size_t& len) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  // The lead byte's UTF-8 prefix gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
  // 11110xxx is 4. Continuation bytes and any other lead give 0.
  size_t n = b0 < 0x80           ? 1
             : (b0 >> 5) == 0x6  ? 2
             : (b0 >> 4) == 0xE  ? 3
             : (b0 >> 3) == 0x1E ? 4
                                 : 0;
  // A sequence cut off by the end of the text counts as malformed, which stops the trimming there.
  if (n == 0 || pos + n > s.size()) {
    len = 0;
    return 0;
  }
  // Keeps the payload bits of the lead, and each continuation then appends six bits. For example,
  // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < n; ++i) {
    const auto bi = static_cast<uint8_t>(s[pos + i]);
    if ((bi & 0xC0) != 0x80) {
      len = 0;
      return 0;
    }
    c = (c << 6) | (bi & 0x3F);
  }
  len = n;
  return c;
}

// Start of the UTF-8 scalar that ends just before `end`.
size_t scalar_start_before(std::string_view s, size_t end) {
  size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<uint8_t>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 0;
    const char32_t c = decode_at(s, begin, len);
    if (len == 0 || !is_unicode_white_space(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    const size_t start = scalar_start_before(s, end);
    size_t len = 0;
    const char32_t c = decode_at(s, start, len);
    // start + len != end rejects a backward step that found a lead whose sequence does not end
    // exactly at `end`.
    if (len == 0 || start + len != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<RGBA> RGBA::from_hex(std::string_view text) {
  std::string_view digits = trim_unicode_white_space(text);
  // Only one '#' is removed, and only after trimming, so " #f80 " parses and "##f80" does not.
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);

  std::array<int, 8> values{};
  // More than eight characters would overrun `values`. Lengths 1, 2, 5 and 7 pass this check and
  // are refused by the switch.
  if (digits.size() > values.size()) return std::nullopt;
  for (size_t i = 0; i < digits.size(); ++i) {
    values[i] = hex_digit_value(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }

  std::array<uint8_t, 4> bytes{0, 0, 0, 255};
  switch (digits.size()) {
    case 3:
    case 4:
      // The short form repeats each digit, which is the same as multiplying by 17. "#f80" gives
      // 255, 136 and 0, and alpha stays at its default of 255.
      for (size_t i = 0; i < digits.size(); ++i) bytes[i] = static_cast<uint8_t>(17 * values[i]);
      break;
    case 6:
    case 8:
      for (size_t i = 0; i < digits.size() / 2; ++i) {
        // Pairs of digits, high digit first: "cc" gives 16 * 12 + 12 = 204, which makes an alpha
        // of 0.8.
        bytes[i] = static_cast<uint8_t>(16 * values[2 * i] + values[2 * i + 1]);
      }
      break;
    default:
      return std::nullopt;
  }
  auto channel = [](uint8_t byte) { return static_cast<float>(byte) / 255.0f; };
  return RGBA{channel(bytes[0]), channel(bytes[1]), channel(bytes[2]), channel(bytes[3])};
}

}  // namespace zanbrel
