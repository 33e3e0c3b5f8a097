#include "kit/src/float_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace zanbrel {
namespace {

template <class F>
std::string format_shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision gives the shortest round-tripping digits.
  std::array<char, 400> buffer;
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string format_float(float value) { return format_shortest(value); }
std::string format_float(double value) { return format_shortest(value); }

}  // namespace zanbrel
