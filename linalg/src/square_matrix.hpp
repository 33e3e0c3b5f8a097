// Dense 3x3 and 4x4 single-precision matrices: product, 3x3 inverse, GPU uniform layout, hashing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "kit/src/hasher.hpp"

namespace zanbrel {

// N x N entries stored row by row: entry (row, col) sits at row * N + col. Matrices act on column
// vectors, so a product a * b applies b first.
template <size_t N>
struct SquareMatrix {
  static_assert(N == 3 || N == 4, "only 3x3 and 4x4 matrices exist");

  std::array<float, N * N> entries{};

  static constexpr SquareMatrix identity() {
    SquareMatrix m;
    for (size_t i = 0; i < N; ++i) m.entries[i * N + i] = 1.0f;
    return m;
  }

  constexpr float operator()(size_t row, size_t col) const { return entries[row * N + col]; }
  constexpr float& operator()(size_t row, size_t col) { return entries[row * N + col]; }

  // a * b: each entry is the leading part of the compensated dot product of a row of a and a column
  // of b, which equals p0 + (p1 + (... + (p(N-1) + 0.0))) with every product rounded on its own.
  SquareMatrix mul(const SquareMatrix& b) const;

  // The inverse, or nothing when |determinant| < 1e-9 (callers report MatrixNotInvertible).
  // A NaN determinant is not caught and gives NaN entries.
  std::optional<SquareMatrix> inverse() const requires(N == 3);

  // The three columns, each padded with a zero to 16 bytes: a mat3x3 in a std140 uniform buffer.
  std::array<float, 12> to_std140_columns() const requires(N == 3);

  // The N*N entries in storage order as raw IEEE bits; no size word.
  void hash(Hasher& h) const {
    for (float v : entries) h.write_f32(v);
  }

  // Entry-wise IEEE equality (0.0 == -0.0, NaN never equal).
  friend bool operator==(const SquareMatrix&, const SquareMatrix&) = default;
};

template <size_t N>
SquareMatrix<N> operator*(const SquareMatrix<N>& a, const SquareMatrix<N>& b) {
  return a.mul(b);
}

using SquareMatrix3 = SquareMatrix<3>;
using SquareMatrix4 = SquareMatrix<4>;

extern template struct SquareMatrix<3>;
extern template struct SquareMatrix<4>;

}  // namespace zanbrel
