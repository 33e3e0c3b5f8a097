// The tone curves given by a formula: identity, gamma power, S-curve and pivoted sigmoid.
#pragma once

#include "curve/src/curve_interfaces.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

class IdentityCurve final : public InvertibleCurve {
 public:
  bool is_identity() const override { return true; }
  float evaluate(float x) const override { return x; }
  float evaluate_inverse(float y) const override { return y; }
  // Nothing: the curve has no parameters.
  void hash(Hasher&) const {}
};

// x^gamma, with no clamping (a negative input to a non-integer power gives NaN).
class Gamma final : public InvertibleCurve {
 public:
  Gamma() = default;
  explicit Gamma(float gamma) : gamma(gamma) {}

  bool is_identity() const override;
  float evaluate(float x) const override;
  float evaluate_inverse(float y) const override;
  void hash(Hasher& h) const { h.write_f32(gamma); }

  float gamma = 1.0f;
};

// Two cubic Hermite pieces through (0, 0), (pivot, pivot) and (1, 1), with `slope` at the
// pivot, end slopes 1 - `toe` and 1 - `shoulder`, extended linearly outside [0, 1].
class SCurve final : public MonotonicCurve {
 public:
  SCurve() = default;
  SCurve(float pivot, float slope, float toe, float shoulder)
      : pivot(pivot), slope(slope), toe(toe), shoulder(shoulder) {}

  bool is_identity() const override;
  float evaluate(float x) const override;
  void hash(Hasher& h) const;

  float pivot = 0.5f;
  float slope = 1.0f;
  float toe = 0.0f;
  float shoulder = 0.0f;
};

// A tanh sigmoid through (0, 0), (pivot, pivot) and (1, 1). A positive `slope` raises the
// contrast around the pivot; a negative one gives the inverse of the sigmoid of |slope|.
class PivotedSigmoid final : public MonotonicCurve {
 public:
  PivotedSigmoid() = default;
  PivotedSigmoid(float pivot, float slope) : pivot(pivot), slope(slope) {}

  bool is_identity() const override;
  float evaluate(float x) const override;
  void hash(Hasher& h) const;

  float pivot = 0.5f;
  float slope = 0.0f;
};

}  // namespace zanbrel
