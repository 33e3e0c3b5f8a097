// The fixed matrices between LMS and D50 XYZ.
#include "color/src/lms.hpp"

#include <gtest/gtest.h>

#include "color/src/xyz.hpp"

namespace zanbrel {
namespace {

TEST(LmsMatrices, AreInversesOfEachOther) {
  const SquareMatrix3 to_xyz = LMS::lms_to_xyz_matrix().value();
  const SquareMatrix3 to_lms = LMS::xyz_to_lms_matrix().value();
  const SquareMatrix3 round_trip = to_xyz.mul(to_lms);
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(round_trip(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
  }
}

// Oklab's LMS puts the D65 white at (1, 1, 1); after adaptation it becomes the D50 white.
TEST(LmsMatrices, EqualConeResponsesAreTheD50White) {
  const SquareMatrix3 m = LMS::lms_to_xyz_matrix().value();
  const float x = m(0, 0) + m(0, 1) + m(0, 2);
  const float y = m(1, 0) + m(1, 1) + m(1, 2);
  const float z = m(2, 0) + m(2, 1) + m(2, 2);
  EXPECT_NEAR(x / y, D50_WHITE.x / D50_WHITE.y, 2e-3f);
  EXPECT_NEAR(z / y, D50_WHITE.z / D50_WHITE.y, 2e-3f);
  EXPECT_NEAR(y, 1.0f, 2e-3f);
}

}  // namespace
}  // namespace zanbrel
