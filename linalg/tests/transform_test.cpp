// Transforms: constructors, identity test, composition with the carried inverse, scale, hashing.
#include "linalg/src/transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zanbrel {
namespace {

// is_identity compares exactly and checks both the matrix and the stored inverse.
TEST(TransformTest, IsIdentityHasNoTolerance) {
  EXPECT_TRUE(Transform2{}.is_identity());
  EXPECT_TRUE(Transform2::identity().is_identity());
  // sincosf(0) gives sin +0, so the matrix holds -0.0, which compares equal to 0.
  const Transform2 r0 = Transform2::rotation(0.0f);
  // Entry (0, 1) holds -sin, and negating a +0 sine gives -0.
  EXPECT_TRUE(std::signbit(r0.matrix(0, 1)));
  EXPECT_TRUE(r0.is_identity());

  Transform2 off_inverse;
  // A change in the inverse alone is enough to fail, even when the matrix is exactly the identity.
  off_inverse.inverse(1, 2) = 1e-7f;
  EXPECT_FALSE(off_inverse.is_identity());
  Transform2 nan_matrix;
  // NaN never compares equal to 1, so a NaN entry always fails the test.
  nan_matrix.matrix(0, 0) = std::nanf("");
  EXPECT_FALSE(nan_matrix.is_identity());
}

TEST(TransformTest, RotationTurnsXTowardsYAndCarriesOppositeRotation) {
  const float a = 0.7f;
  const Transform2 r = Transform2::rotation(a);
  float s = 0, c = 0;
  ::sincosf(a, &s, &c);
  // With rows (c, -s, 0), (s, c, 0), the matrix turns x towards y, and the inverse is its
  // transpose, which is the rotation by -a.
  EXPECT_EQ(r.matrix, (SquareMatrix3{{c, -s, 0, s, c, 0, 0, 0, 1}}));
  EXPECT_EQ(r.inverse, (SquareMatrix3{{c, s, 0, -s, c, 0, 0, 0, 1}}));
  const Point2f p = r.apply({1, 0});
  EXPECT_EQ(p, (Point2f{c, s}));
}

TEST(TransformTest, ComposedTransformsApplyRightOperandFirstAndInvertBack) {
  // translation * scale: scale first, then translate.
  const Transform2 t = Transform2::translation(1, 0) * Transform2::scale(2, 2);
  // (1, 1) is scaled to (2, 2) and then translated to (3, 2).
  EXPECT_EQ(t.apply({1, 1}), (Point2f{3, 2}));
  EXPECT_EQ(t.inverted().apply({3, 2}), (Point2f{1, 1}));
  // The other order translates first.
  const Transform2 u = mul(Transform2::scale(2, 2), Transform2::translation(1, 0));
  // (1, 1) is translated to (2, 1) and then scaled to (4, 2).
  EXPECT_EQ(u.apply({1, 1}), (Point2f{4, 2}));
  EXPECT_EQ(u.inverted().apply({4, 2}), (Point2f{1, 1}));

  // A chain composed with its own stored inverse returns to the identity matrix.
  const Transform2 chain =
      Transform2::rotation(0.5f) * Transform2::translation(3, -4) * Transform2::scale(0.5f, 4);
  // Matched only within 1e-6, because the stored inverse is built from the factors and the
  // rotation's sine and cosine are rounded.
  const Transform2 round_trip = chain * chain.inverted();
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(round_trip.matrix(i, j), i == j ? 1.0f : 0.0f, 1e-6f);
      EXPECT_NEAR(round_trip.inverse(i, j), i == j ? 1.0f : 0.0f, 1e-6f);
    }
  }
  // The stored inverse is the product of the inverses in reverse order, not a numerical inverse.
  EXPECT_EQ(chain.inverse,
            Transform2::scale(0.5f, 4).inverse *
                (Transform2::translation(3, -4).inverse * Transform2::rotation(0.5f).inverse));
}

TEST(TransformTest, ZeroScaleKeepsInfiniteInverseWithoutFailing) {
  // The inverse divides by each factor: 1/0 gives +inf and 1/-0 gives -inf, and construction does
  // not reject either.
  const Transform2 s = Transform2::scale(0.0f, -0.0f);
  EXPECT_EQ(s.inverse(0, 0), INFINITY);
  EXPECT_EQ(s.inverse(1, 1), -INFINITY);
}

TEST(TransformTest, ApplyDividesOnlyWhenWIsNotOne) {
  Transform2 half;
  half.matrix(2, 2) = 2;
  // With w = 2, (2, 6) is divided to (1, 3).
  EXPECT_EQ(half.apply({2, 6}), (Point2f{1, 3}));
  // With w exactly 1, a NaN-free translation is exact.
  EXPECT_EQ(Transform2::translation(5, -1).apply({2, 1}), (Point2f{7, 0}));
}

TEST(TransformTest, MaxScaleComponent) {
  struct Case {
    const char* name;
    Transform2 t;
    float expected;
  };
  // Each NaN case poisons one column, and the result is the length of the other column.
  Transform2 nan_x = Transform2::scale(1, 2);
  nan_x.matrix(0, 0) = std::nanf("");
  Transform2 nan_y = Transform2::scale(3, 1);
  nan_y.matrix(0, 1) = std::nanf("");
  const Case cases[] = {
      {"negative factor", Transform2::scale(3, -4), 4.0f},
      {"x larger", Transform2::scale(-5, 2), 5.0f},
      {"shear column", Transform2{SquareMatrix3{{1, 3, 0, 0, 4, 0, 0, 0, 1}}, {}}, 5.0f},
      {"NaN x column gives y", nan_x, 2.0f},
      {"NaN y column gives x", nan_y, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t.max_scale_component(), c.expected);
  }
}

TEST(TransformTest, HashFeedsOnlyTheMatrix) {
  const Transform2 t = Transform2::translation(1, 2);
  Transform2 other_inverse = t;
  // Replacing the inverse must leave the digest unchanged.
  other_inverse.inverse = SquareMatrix3::identity();
  // The nine matrix entries are fed row by row, with no length word; the translation appears as 1
  // and 2 in the last column.
  const std::vector<uint8_t> bytes = {
      0x00, 0x00, 0x80, 0x3F, 0,    0,    0,    0,    0x00, 0x00, 0x80, 0x3F,  // 1 0 1
      0,    0,    0,    0,    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // 0 1 2
      0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0x00, 0x80, 0x3F,  // 0 0 1
  };
  Hasher a, b;
  t.hash(a);
  other_inverse.hash(b);
  EXPECT_EQ(a.digest64(), xxh3_64(bytes));
  EXPECT_EQ(b.digest64(), xxh3_64(bytes));
}

TEST(TransformTest, Transform3ComposesMatrixAndReversedInverse) {
  Transform3 t;
  t.matrix(0, 3) = 2;
  t.inverse(0, 3) = -2;
  Transform3 s;
  s.matrix(1, 1) = 4;
  s.inverse(1, 1) = 0.25f;
  const Transform3 ts = t * s;
  // Matrices compose in operand order; inverses compose in reverse order.
  EXPECT_EQ(ts.matrix, t.matrix * s.matrix);
  EXPECT_EQ(ts.inverse, s.inverse * t.inverse);
  // Exact equality holds here because 2, 4 and 0.25 multiply without rounding.
  EXPECT_EQ(ts.matrix * ts.inverse, SquareMatrix4::identity());
}

}  // namespace
}  // namespace zanbrel
