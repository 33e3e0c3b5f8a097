// Floats in messages and text forms: shortest round-trip digits, always positional.
#include "kit/src/float_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace zanbrel {
namespace {

template <class F>
F read_back(const std::string& text) {
  F value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

TEST(FloatFormat, DoublesInTheirShortestPositionalForm) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {30.0, "30"},
      {2.5, "2.5"},
      {-1.5, "-1.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      // Widened from 32 bits: the shortest digits of the double, padded, not its exact value
      // 100000002004087734272.
      {double(1e20f), "100000002004087730000"},
      {double(0.1f), "0.10000000149011612"},
      {double(1e-7f), "0.00000010000000116860974"},
      {1e-7, "0.0000001"},
      {0.001, "0.001"},
      {123.456, "123.456"},
      {1e23, "100000000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    const std::string text = format_float(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(read_back<double>(text), c.value) << text;
    }
  }
}

TEST(FloatFormat, FloatsInTheShortestFormOfTheirOwnWidth) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {1e20f, "100000000000000000000"},
      {6.2831855f, "6.2831855"},
      {-0.0f, "-0"},
      {1e-7f, "0.0000001"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    const std::string text = format_float(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(read_back<float>(text), c.value) << text;
    }
  }
}

}  // namespace
}  // namespace zanbrel
