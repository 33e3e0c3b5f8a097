// The fixed matrices between LMS and D50 XYZ, and the LMS value hashes.
#include "color/src/lms.hpp"

#include <gtest/gtest.h>

#include "color/src/xyz.hpp"
#include "color/tests/hash_bytes.hpp"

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

TEST(ColorValueHash, LmsFeedsThreeFloatsAndLmsaFour) {
  std::vector<uint8_t> lms;
  for (float v : {0.5f, -0.0f, 2.0f}) testing::append_f32(lms, v);
  EXPECT_EQ(testing::hash_of(LMS{0.5f, -0.0f, 2.0f}), testing::digest_of_bytes(lms));
  std::vector<uint8_t> lmsa = lms;
  testing::append_f32(lmsa, 1.0f);
  EXPECT_EQ(testing::hash_of(LMSA{0.5f, -0.0f, 2.0f, 1.0f}), testing::digest_of_bytes(lmsa));
}

}  // namespace
}  // namespace zanbrel
