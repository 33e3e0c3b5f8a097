#include "kit/src/float_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace zanbrel {
namespace {

// Writes the significant digits of "d.ddde±x" in positional notation, padding with zeros and
// never adding a digit: fixed notation alone would write the exact binary expansion of a large
// value (100000002004087734272 for 1e20 as a 32-bit float) instead of its shortest digits.
std::string positional(std::string_view scientific) {
  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  const size_t e = scientific.find('e');
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The decimal point goes after digit number `point` (counting from 1).
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

template <class F>
std::string format_shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Scientific notation without a precision gives the shortest round-tripping digits.
  std::array<char, 64> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  return positional(std::string_view(buffer.data(), end));
}

}  // namespace

std::string format_float(float value) { return format_shortest(value); }
std::string format_float(double value) { return format_shortest(value); }

}  // namespace zanbrel
