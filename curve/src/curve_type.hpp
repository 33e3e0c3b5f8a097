// CurveType: the one value that holds any tone or drawing curve, viewed through the curve
// interfaces according to what the caller needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "curve/src/analytic_curves.hpp"
#include "curve/src/cardinal_cubic_spline.hpp"
#include "curve/src/curve_interfaces.hpp"
#include "curve/src/line.hpp"
#include "curve/src/monotone_sampled_curve.hpp"
#include "curve/src/parametric_curve.hpp"
#include "curve/src/quadratic_bezier.hpp"
#include "curve/src/rasterizeable_curve.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

class CurveType {
 public:
  // The variant index: fixed, since it is part of every curve's hash.
  enum class Kind : size_t {
    Gamma = 0,
    Parametric = 1,
    MonotoneSampled = 2,
    Line = 3,
    QuadraticBezier = 4,
    CardinalCubicSpline = 5,
    Identity = 6,
    SCurve = 7,
    PivotedSigmoid = 8,
  };
  using Variant = std::variant<Gamma, ParametricCurve, MonotoneSampledCurve, Line, QuadraticBezier,
                               CardinalCubicSpline, IdentityCurve, SCurve, PivotedSigmoid>;

  // The identity curve.
  CurveType() : variant_(IdentityCurve{}) {}
  CurveType(Gamma curve) : variant_(curve) {}
  CurveType(ParametricCurve curve) : variant_(curve) {}
  CurveType(MonotoneSampledCurve curve) : variant_(std::move(curve)) {}
  CurveType(Line curve) : variant_(curve) {}
  CurveType(QuadraticBezier curve) : variant_(curve) {}
  CurveType(CardinalCubicSpline curve) : variant_(curve) {}
  CurveType(IdentityCurve curve) : variant_(curve) {}
  CurveType(SCurve curve) : variant_(curve) {}
  CurveType(PivotedSigmoid curve) : variant_(curve) {}
  static CurveType identity() { return CurveType(); }

  Kind kind() const { return static_cast<Kind>(variant_.index()); }
  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

  // Views of the payload, valid while this value lives. Path segments are not monotonic.
  Result<const MonotonicCurve*> as_monotonic() const;
  // Gamma, parametric, sampled and identity curves only.
  Result<const InvertibleCurve*> as_invertible() const;
  // Line, quadratic Bezier and cardinal spline segments only.
  Result<const RasterizeableCurve*> as_rasterizeable() const;

  // The payload's is_identity; false for path segments.
  bool is_identity() const;
  // A deep copy (the sample vector of a sampled curve is duplicated), as is copying.
  CurveType clone() const { return *this; }
  // The variant index as 8 bytes, then the payload's own bytes.
  void hash(Hasher& h) const;
  // Bytes kept beside the value, for the result cache's byte budget: a sampled curve's samples.
  uint64_t held_bytes() const {
    const auto* sampled = get_if<MonotoneSampledCurve>();
    return sampled ? sampled->samples.size() * sizeof(sampled->samples[0]) : 0;
  }

 private:
  Variant variant_;
};

}  // namespace zanbrel
