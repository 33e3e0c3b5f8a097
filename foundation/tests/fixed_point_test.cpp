// Float to 16-bit fixed-point conversions.
#include "foundation/src/fixed_point.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FixedPoint, UnitToU16) {
  const struct {
    float x;
    uint16_t expected;
  } cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, 65535},
      {0.5f, 32768},  // 32767.5 rounds away from zero
      {1.5f, 65535},
      {-0.2f, 0},
      {1.0f / 65535.0f, 1},
      {0.5f / 65535.0f, 1},  // exactly half a step rounds up
      {0.49f / 65535.0f, 0},
      {kNaN, 0},
      {-kNaN, 0},
      {kInf, 65535},
      {-kInf, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_unit_to_u16(c.x), c.expected) << c.x;
  }
}

TEST(FixedPoint, ToU8Fixed8) {
  const struct {
    float x;
    uint16_t expected;
  } cases[] = {
      {1.0f, 0x0100},     {2.2f, 0x0233},  // 563.2 rounds to 563
      {0.0019f, 0},       {0.002f, 1},     // 0.512 rounds to 1
      {0.5f / 256.0f, 1},                  // exactly half rounds away from zero
      {300.0f, 0xFFFF},   {255.998f, 0xFFFF}, {255.9921875f, 0xFFFE}, {-0.001f, 0},
      {-1.0f, 0},         {-kInf, 0},         {kInf, 0xFFFF},         {kNaN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_to_u8_fixed_8(c.x), c.expected) << c.x;
  }
}

}  // namespace
}  // namespace zanbrel
