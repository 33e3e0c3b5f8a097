// Parsing, evaluation and inversion of the ICC parametric tone curves.
#include "curve/src/parametric_curve.hpp"

#include <math.h>

#include <limits>

#include "curve/src/big_endian.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

constexpr float kIdentityTolerance = 0.001f;

// The parameters of one curve read as floats, in the profile's order.
struct Params {
  float g, a, b, c, d, e, f;

  // Converts all seven slots on every call, the unused ones included.
  explicit Params(const std::array<int32_t, 7>& raw)
      : g(s15_fixed16_to_float(raw[0])),
        a(s15_fixed16_to_float(raw[1])),
        b(s15_fixed16_to_float(raw[2])),
        c(s15_fixed16_to_float(raw[3])),
        d(s15_fixed16_to_float(raw[4])),
        e(s15_fixed16_to_float(raw[5])),
        f(s15_fixed16_to_float(raw[6])) {}

  float power_base(float x) const { return x * a + b; }
};

}  // namespace

float s15_fixed16_to_float(int32_t v) {
  // v >> 16 floors toward minus infinity and the low 16 bits add a non-negative fraction:
  // 0x00018000 gives 1 + 0.5 = 1.5, and -1.5, stored as 0xFFFE8000, gives -2 + 0.5.
  return static_cast<float>(v >> 16) + static_cast<float>(v & 0xFFFF) * (1.0f / 65536.0f);
}

size_t ParametricCurve::parameter_count(uint32_t function_type) {
  static constexpr size_t counts[] = {1, 3, 4, 5, 7};
  return function_type <= max_function_type ? counts[function_type] : 0;
}

Result<ParametricCurve> ParametricCurve::from_bytes(std::span<const uint8_t> body) {
  if (body.size() < 2) return fail(errors::ICCProfileCorrupted{});
  uint16_t type = read_u16_be(body, 0);
  // The type is checked before parameter_count is called, so count below is at least 1.
  if (type > max_function_type) return fail(errors::ICCUnexpectedParametricCurveType{type});
  size_t count = parameter_count(type);
  // Four header bytes (the type and the reserved pair) come before the parameters, so type 4 needs
  // 4 + 28 = 32 bytes.
  if (body.size() < 4 + 4 * count) return fail(errors::ICCProfileCorrupted{});
  ParametricCurve curve;
  curve.function_type = type;
  for (size_t i = 0; i < count; ++i) {
    curve.parameters[i] = static_cast<int32_t>(read_u32_be(body, 4 + 4 * i));
  }
  return curve;
}

bool ParametricCurve::is_identity() const {
  Params p(parameters);
  // Type 0 compares strictly and types 1 to 3 inclusively; types 1 to 3 check only g, a and b, and
  // type 4 never counts as the identity.
  switch (function_type) {
    case 0:
      return fabsf(p.g - 1.0f) < kIdentityTolerance;
    case 1:
    case 2:
    case 3:
      return fabsf(p.g - 1.0f) <= kIdentityTolerance && fabsf(p.a - 1.0f) <= kIdentityTolerance &&
             fabsf(p.b) <= kIdentityTolerance;
    default:
      return false;
  }
}

float ParametricCurve::evaluate(float x) const {
  Params p(parameters);
  switch (function_type) {
    case 0:
      return powf(x, p.g);
    case 1:
      // The negated test sends a NaN x, or a NaN threshold when a and b are both 0, to the lower
      // branch: 0 here, c in type 2.
      if (!(x >= -p.b / p.a)) return 0.0f;
      return powf(p.power_base(x), p.g);
    case 2:
      if (!(x >= -p.b / p.a)) return p.c;
      return powf(p.power_base(x), p.g) + p.c;
    case 3:
      // A NaN x takes the linear branch here; with g 2, a 1, b 0, c 0.5 and d 0.25, x = 0.5 gives
      // 0.25 and x = 0.1 gives 0.05.
      if (x >= p.d) return powf(p.power_base(x), p.g);
      return p.c * x;
    case 4:
      if (x >= p.d) return powf(p.power_base(x), p.g) + p.e;
      return p.c * x + p.f;
    default:
      return std::numeric_limits<float>::quiet_NaN();
  }
}

float ParametricCurve::evaluate_inverse(float y) const {
  Params p(parameters);
  float inverse_g = 1.0f / p.g;
  switch (function_type) {
    case 0:
      return powf(y, inverse_g);
    case 1:
      if (!(y > 0.0f)) return 0.0f;
      return (powf(y, inverse_g) - p.b) / p.a;
    case 2:
      // At or below c, or for a NaN y, the result is -b/a, the input where type 2's power segment
      // begins.
      if (!(y > p.c)) return -p.b / p.a;
      return (powf(y - p.c, inverse_g) - p.b) / p.a;
    case 3:
      // d·c is the linear piece's value at x = d, where the two pieces join.
      if (y >= p.d * p.c) return (powf(y, inverse_g) - p.b) / p.a;
      return y / p.c;
    case 4: {
      // The branch is chosen on the candidate from the power segment, not on y.
      float t = (powf(y - p.e, inverse_g) - p.b) / p.a;
      if (t >= p.d) return t;
      return (y - p.f) / p.c;
    }
    default:
      return std::numeric_limits<float>::quiet_NaN();
  }
}

void ParametricCurve::hash(Hasher& h) const {
  h.write_u64(function_type);
  size_t count = parameter_count(function_type);
  for (size_t i = 0; i < count; ++i) h.write_i32(parameters[i]);
}

}  // namespace zanbrel
