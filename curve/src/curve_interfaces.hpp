// The views through which callers evaluate tone curves without knowing their kind.
#pragma once

namespace zanbrel {

// A curve mapping one channel value to another.
class MonotonicCurve {
 public:
  virtual ~MonotonicCurve() = default;
  virtual bool is_identity() const = 0;
  // Never fails: degenerate parameters give IEEE infinities or NaN.
  virtual float evaluate(float x) const = 0;

 protected:
  MonotonicCurve() = default;
  MonotonicCurve(const MonotonicCurve&) = default;
  MonotonicCurve& operator=(const MonotonicCurve&) = default;
};

// A tone curve that can also be run backwards: evaluate_inverse(evaluate(x)) ≈ x.
class InvertibleCurve : public MonotonicCurve {
 public:
  virtual float evaluate_inverse(float y) const = 0;

 protected:
  InvertibleCurve() = default;
  InvertibleCurve(const InvertibleCurve&) = default;
  InvertibleCurve& operator=(const InvertibleCurve&) = default;
};

}  // namespace zanbrel
