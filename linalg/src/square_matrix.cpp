// Matrix product and the 3x3 inverse, in the exact operation order that keeps them reproducible.
#include "linalg/src/square_matrix.hpp"

#include <cmath>

namespace zanbrel {

template <size_t N>
SquareMatrix<N> SquareMatrix<N>::mul(const SquareMatrix& b) const {
  // The leading part of the compensated dot product needs no error terms: it is the plain sum of
  // the rounded products taken from the last one backwards, starting from +0.0.
  SquareMatrix result;
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = 0; j < N; ++j) {
      float sum = 0.0f;
      for (size_t k = N; k-- > 0;) sum = (*this)(i, k) * b(k, j) + sum;
      result(i, j) = sum;
    }
  }
  return result;
}

namespace {

// a*b - c*d with the rounding error of c*d recovered, so that cancellation stays accurate.
float difference_of_products(float a, float b, float c, float d) {
  const float w = c * d;
  const float e = std::fma(-c, d, w);
  const float f = std::fma(a, b, -w);
  return f + e;
}

}  // namespace

template <size_t N>
std::optional<SquareMatrix<N>> SquareMatrix<N>::inverse() const requires(N == 3) {
  const auto& m = entries;
  const auto dop = difference_of_products;
  const float c00 = dop(m[4], m[8], m[5], m[7]);
  const float minor = dop(m[3], m[8], m[5], m[6]);
  const float c02 = dop(m[3], m[7], m[4], m[6]);
  const float det = std::fma(m[2], c02, dop(m[0], c00, m[1], minor));
  // Written as "below the threshold" so that a NaN determinant passes and yields NaN entries.
  if (std::fabs(det) < 1e-9f) return std::nullopt;
  const float r = 1.0f / det;
  const std::array<float, 9> adjugate = {
      c00,
      dop(m[2], m[7], m[1], m[8]),
      dop(m[1], m[5], m[2], m[4]),
      dop(m[5], m[6], m[3], m[8]),
      dop(m[0], m[8], m[2], m[6]),
      dop(m[2], m[3], m[0], m[5]),
      c02,
      dop(m[1], m[6], m[0], m[7]),
      dop(m[0], m[4], m[1], m[3]),
  };
  SquareMatrix result;
  for (size_t i = 0; i < 9; ++i) result.entries[i] = adjugate[i] * r;
  return result;
}

template <size_t N>
std::array<float, 12> SquareMatrix<N>::to_std140_columns() const requires(N == 3) {
  const auto& m = *this;
  return {m(0, 0), m(1, 0), m(2, 0), 0.0f,  //
          m(0, 1), m(1, 1), m(2, 1), 0.0f,  //
          m(0, 2), m(1, 2), m(2, 2), 0.0f};
}

template struct SquareMatrix<3>;
template struct SquareMatrix<4>;

}  // namespace zanbrel
