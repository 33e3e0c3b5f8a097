// Products of colour-step coefficients in which a zero coefficient means that a channel takes
// no part: it contributes a zero even when the channel holds a NaN or an infinity. Alpha, which
// colour steps compute from alpha alone, therefore survives colour values a damaged parameter
// or curve has made non-finite. For finite channels the results are those of plain products,
// down to the sign of a zero.
#pragma once

#include <cmath>

#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// m · x; for m = ±0 the zero that m · x gives for any finite x of the same sign.
inline float coefficient_times(float m, float x) {
  return m == 0.0f ? m * std::copysign(0.0f, x) : m * x;
}

// The matrix of `second` applied after `first`, summed as SquareMatrix4 multiplication does
// (from +0, the last term first) with coefficient_times terms, so that a fused pair of steps
// keeps the zeros of the second one.
inline SquareMatrix4 compose_color_matrices(const SquareMatrix4& second,
                                            const SquareMatrix4& first) {
  SquareMatrix4 result;
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (size_t k = 4; k-- > 0;) sum = coefficient_times(second(i, k), first(k, j)) + sum;
      result(i, j) = sum;
    }
  }
  return result;
}

}  // namespace zanbrel
