// Matrix product, compensated dot product, 3x3 inverse, std140 layout and hash bytes.
#include "linalg/src/square_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "linalg/src/inner_product.hpp"

namespace zanbrel {
namespace {

SquareMatrix3 diag(float a, float b, float c) { return SquareMatrix3{{a, 0, 0, 0, b, 0, 0, 0, c}}; }

TEST(InnerProductTest, LeadingAndErrorParts) {
  struct Case {
    const char* name;
    std::vector<float> values;
    float leading;
    float error;
  };
  const Case cases[] = {
      {"empty", {}, 0.0f, 0.0f},
      {"one exact pair", {3, 5}, 15.0f, 0.0f},
      // The large products cancel; plain summation would lose the middle 1.
      {"cancellation", {1e8f, 1, 1, 1, -1e8f, 1}, 0.0f, 1.0f},
      // 0.1f * 0.1f is not exact: its rounding error is recovered in the error part.
      {"inexact product", {0.1f, 0.1f}, 0.1f * 0.1f, std::fma(0.1f, 0.1f, -(0.1f * 0.1f))},
      {"odd trailing element ignored", {2, 3, 7}, 6.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InnerProduct r = inner_product(c.values);
    EXPECT_EQ(r.leading, c.leading);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(SquareMatrixTest, ProductSumsFromTheLastTermBackwards) {
  // Against a column of ones, row (1, 1e8, -1e8) gives 1 + (1e8 + (-1e8 + 0)) = 1, where summing
  // from the front would give (1 + 1e8) - 1e8 = 0; row (1e8, 1, -1e8) loses its 1 either way.
  SquareMatrix3 a{{1, 1e8f, -1e8f, 1e8f, 1, -1e8f, 0, 0, 0}};
  SquareMatrix3 ones{{1, 1, 1, 1, 1, 1, 1, 1, 1}};
  const SquareMatrix3 p = a * ones;
  EXPECT_EQ(p(0, 0), 1.0f);
  EXPECT_EQ(p(1, 2), 0.0f);
  // The matrix with entries 1..9 times itself, checked by hand.
  SquareMatrix3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  EXPECT_EQ(m * m, (SquareMatrix3{{30, 36, 42, 66, 81, 96, 102, 126, 150}}));
  // 0 * inf is NaN: no term is skipped.
  SquareMatrix3 inf = diag(std::numeric_limits<float>::infinity(), 1, 1);
  EXPECT_TRUE(std::isnan((SquareMatrix3::identity() * inf)(1, 0)));
}

TEST(SquareMatrixTest, IdentityProductIsExactIn3And4Dimensions) {
  SquareMatrix3 m3{{0.1f, -2.5f, 3e-7f, 4e20f, 5, 6, 7, 8, -9}};
  EXPECT_EQ(SquareMatrix3::identity() * m3, m3);
  EXPECT_EQ(m3 * SquareMatrix3::identity(), m3);
  SquareMatrix4 m4;
  for (size_t i = 0; i < 16; ++i) m4.entries[i] = 0.3f * static_cast<float>(i + 1);
  EXPECT_EQ(SquareMatrix4::identity() * m4, m4);
  // 4x4 rows act on columns: a translation in the last column moves the point.
  SquareMatrix4 t = SquareMatrix4::identity();
  t(0, 3) = 2;
  SquareMatrix4 s = SquareMatrix4::identity();
  s(0, 0) = 3;
  EXPECT_EQ((t * s)(0, 3), 2.0f);
  EXPECT_EQ((s * t)(0, 3), 6.0f);
}

TEST(SquareMatrixTest, Inverse) {
  struct Case {
    const char* name;
    SquareMatrix3 m;
    std::optional<SquareMatrix3> expected;
  };
  const Case cases[] = {
      {"diagonal is exact", diag(2, 4, 8), diag(0.5f, 0.25f, 0.125f)},
      {"below threshold", diag(1e-10f, 1, 1), std::nullopt},
      {"at threshold", diag(1e-9f, 1, 1), diag(1.0f / 1e-9f, 1, 1)},
      {"singular", SquareMatrix3{{1, 2, 3, 2, 4, 6, 0, 0, 1}}, std::nullopt},
      {"permutation", SquareMatrix3{{0, 1, 0, 0, 0, 1, 1, 0, 0}},
       SquareMatrix3{{0, 0, 1, 1, 0, 0, 0, 1, 0}}},
      {"translation", SquareMatrix3{{1, 0, 3, 0, 1, -2, 0, 0, 1}},
       SquareMatrix3{{1, 0, -3, 0, 1, 2, 0, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.m.inverse(), c.expected);
  }
}

TEST(SquareMatrixTest, InverseOfGeneralMatrixRoundTrips) {
  SquareMatrix3 m{
      {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}};
  const auto inv = m.inverse();
  ASSERT_TRUE(inv.has_value());
  const SquareMatrix3 p = m * *inv;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(p(i, j), i == j ? 1.0f : 0.0f, 1e-6f);
  }
}

TEST(SquareMatrixTest, NanDeterminantGivesNanEntries) {
  const auto inv = diag(std::nanf(""), 1, 1).inverse();
  ASSERT_TRUE(inv.has_value());
  EXPECT_TRUE(std::isnan((*inv)(1, 1)));
}

TEST(SquareMatrixTest, Std140ColumnsArePadded) {
  SquareMatrix3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
  const std::array<float, 12> expected = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0};
  EXPECT_EQ(m.to_std140_columns(), expected);
}

TEST(SquareMatrixTest, HashFeedsEntriesRowByRowWithoutLength) {
  SquareMatrix3 m{{1, 2, 3, 4, 5, 6, 7, 8, -0.0f}};
  const std::vector<uint8_t> bytes = {
      0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
      0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40,
      0x00, 0x00, 0xE0, 0x40, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x80,
  };
  Hasher h;
  m.hash(h);
  EXPECT_EQ(h.digest64(), xxh3_64(bytes));

  // The 4x4 form feeds its sixteen entries the same way.
  Hasher h4;
  SquareMatrix4::identity().hash(h4);
  std::vector<uint8_t> id4;
  for (size_t i = 0; i < 16; ++i) {
    const bool one = i % 5 == 0;
    id4.insert(id4.end(), {0x00, 0x00, static_cast<uint8_t>(one ? 0x80 : 0),
                           static_cast<uint8_t>(one ? 0x3F : 0)});
  }
  EXPECT_EQ(h4.digest64(), xxh3_64(id4));
}

}  // namespace
}  // namespace zanbrel
