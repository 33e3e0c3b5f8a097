// Evaluation of the formula tone curves, in single precision in a fixed order of operations
// so that results are reproducible bit for bit.
#include "curve/src/analytic_curves.hpp"

#include <math.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace zanbrel {
namespace {

// Pivots are kept strictly inside (0, 1) so neither Hermite or tanh piece degenerates.
constexpr float kPivotMin = 1e-6f;
constexpr float kPivotMax = std::bit_cast<float>(0x3F7FFFEFu);  // 0.99999899

float clamp_pivot(float pivot) { return std::clamp(pivot, kPivotMin, kPivotMax); }

struct Hermite {
  float h00, h10, h01, h11;

  explicit Hermite(float u) {
    float u2 = u * u;
    float u3 = u * u2;
    h00 = ((u3 + u3) - 3.0f * u2) + 1.0f;
    h10 = (u3 - (u2 + u2)) + u;
    h01 = 3.0f * u2 - (u3 + u3);
    h11 = u3 - u2;
  }
};

}  // namespace

bool Gamma::is_identity() const { return fabsf(gamma - 1.0f) < 1e-4f; }
float Gamma::evaluate(float x) const { return powf(x, gamma); }
float Gamma::evaluate_inverse(float y) const { return powf(y, 1.0f / gamma); }

bool SCurve::is_identity() const {
  return fabsf(slope - 1.0f) < 1e-4f && fabsf(toe) < 1e-4f && fabsf(shoulder) < 1e-4f;
}

float SCurve::evaluate(float x) const {
  if (is_identity()) return x;
  float p = clamp_pivot(pivot);
  float t = std::clamp(toe, -1.0f, 1.0f);
  float s = std::clamp(shoulder, -1.0f, 1.0f);
  float k = std::isfinite(slope) ? (slope < 0.0f ? 0.0f : slope) : 1.0f;
  float m0 = fmaxf(1.0f - t, 0.0f);
  float m1 = fmaxf(1.0f - s, 0.0f);

  if (x <= 0.0f) return x * m0;
  if (x >= 1.0f) return (x - 1.0f) * m1 + 1.0f;
  if (x <= p) {
    // From (0, 0) with slope m0 to (p, p) with slope k.
    Hermite h(x / p);
    return (h.h11 * p) * k + (h.h01 * p + ((h.h10 * p) * m0 + 0.0f * h.h00));
  }
  // From (p, p) with slope k to (1, 1) with slope m1.
  float w = 1.0f - p;
  if (w <= 1e-12f) return p;
  Hermite h((x - p) / w);
  return (h.h11 * w) * m1 + ((k * (h.h10 * w) + h.h00 * p) + h.h01);
}

void SCurve::hash(Hasher& h) const {
  h.write_f32(pivot);
  h.write_f32(slope);
  h.write_f32(toe);
  h.write_f32(shoulder);
}

bool PivotedSigmoid::is_identity() const { return fabsf(slope) < 1e-6f; }

float PivotedSigmoid::evaluate(float x) const {
  if (is_identity()) return x;
  float p = clamp_pivot(pivot);
  float s = std::isfinite(slope) ? slope : 0.0f;
  float a = fabsf(s);
  if (a < 1e-6f) return x;

  float big_a = tanhf(a * p);
  float big_b = tanhf((1.0f - p) * a);
  if (fabsf(big_a) < 1e-6f || fabsf(big_b) < 1e-6f) return x;
  // Scales that make the tanh pieces pass through (0, 0) and (1, 1).
  float k0 = p / big_a;
  float k1 = (1.0f - p) / big_b;
  float cosh0 = coshf((0.0f - p) * a);
  float cosh1 = coshf((1.0f - p) * a);
  float c = cosh0 * cosh0;
  float d = cosh1 * cosh1;
  // Slopes at 0 and 1, continued as straight lines outside [0, 1].
  float m0 = ((1.0f / c) * a) * k0;
  float m1 = ((1.0f / d) * a) * k1;

  if (s > 0.0f) {
    if (x <= 0.0f) return x * m0;
    if (x >= 1.0f) return (x - 1.0f) * m1 + 1.0f;
    float tanh_x = tanhf(s * (x - p));
    return x <= p ? p + tanh_x * k0 : p + tanh_x * k1;
  }
  if (x <= 0.0f) return fabsf(m0) < 1e-6f ? 0.0f : x / m0;
  if (x >= 1.0f) return fabsf(m1) < 1e-6f ? 1.0f : (x - 1.0f) / m1 + 1.0f;
  float r = x <= p ? (x - p) / k0 : (x - p) / k1;
  r = std::clamp(r, -kPivotMax, kPivotMax);
  // atanh(r) / a, through log1p for accuracy near the pivot.
  return p + (log1pf((r + r) / (1.0f - r)) * 0.5f) / a;
}

void PivotedSigmoid::hash(Hasher& h) const {
  h.write_f32(pivot);
  h.write_f32(slope);
}

}  // namespace zanbrel
