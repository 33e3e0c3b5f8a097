// Parsing, evaluation and inversion of sampled tone curves.
#include "curve/src/monotone_sampled_curve.hpp"

#include <math.h>

#include <algorithm>

#include "curve/src/big_endian.hpp"
#include "foundation/src/fixed_point.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// The largest gap allowed between a sample and the straight line, or between a one-sample gamma
// and 1, for the table to count as the identity.
constexpr float kIdentityTolerance = 0.001f;
constexpr float kFloatEpsilon = 1.1920929e-7f;

}  // namespace

// The count is read into 64 bits, so 4 + 2 * count cannot wrap; a count of 2 needs at least 8
// bytes.
Result<MonotoneSampledCurve> MonotoneSampledCurve::from_bytes(std::span<const uint8_t> body) {
  if (body.size() < 4) return fail(errors::ICCProfileCorrupted{});
  uint64_t count = read_u32_be(body, 0);
  // Checked before allocating: a corrupt count must not reserve gigabytes.
  if (body.size() < 4 + 2 * count) return fail(errors::ICCProfileCorrupted{});
  std::vector<uint16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = read_u16_be(body, 4 + 2 * i);
  return MonotoneSampledCurve(std::move(samples));
}

float MonotoneSampledCurve::gamma() const {
  uint16_t s = samples[0];
  // The low byte is the fraction in 256ths and the high byte the whole part: 0x0233 gives 2 +
  // 51/256, about 2.199.
  return static_cast<float>(s & 0xFF) * (1.0f / 256.0f) + static_cast<float>(s >> 8);
}

float MonotoneSampledCurve::sample_value(size_t i) const {
  return static_cast<float>(samples[i]) / 65535.0f;
}

bool MonotoneSampledCurve::is_identity() const {
  size_t n = samples.size();
  if (n == 0) return true;
  if (n == 1) return fabsf(gamma() - 1.0f) < kIdentityTolerance;
  float last = static_cast<float>(n - 1);
  for (size_t i = 0; i < n; ++i) {
    float expected = static_cast<float>(i) / last;
    if (fabsf(sample_value(i) - expected) > kIdentityTolerance) return false;
  }
  return true;
}

float MonotoneSampledCurve::evaluate(float x) const {
  size_t n = samples.size();
  x = std::clamp(x, 0.0f, 1.0f);  // NaN passes through
  if (n == 0) return x;
  if (n == 1) return powf(x, gamma());
  // With samples {0, 32768, 65535} and x = 0.75: t = 1.5, k = 1, f = 0.5, so the result is the
  // mean of 32768/65535 and 1.
  float t = x * static_cast<float>(n - 1);
  float floor_t = floorf(t);
  // Testing floor_t > 0 before the cast keeps a NaN t from being converted to size_t; NaN takes k
  // = 0 and comes out as NaN through f.
  size_t k = floor_t > 0.0f ? static_cast<size_t>(floor_t) : 0;
  if (k + 1 >= n) return sample_value(n - 1);
  float f = t - floor_t;
  return f * sample_value(k + 1) + (1.0f - f) * sample_value(k);
}

float MonotoneSampledCurve::evaluate_inverse(float y) const {
  size_t n = samples.size();
  if (n == 0) return y;
  if (n == 1) return powf(y, 1.0f / gamma());
  if (y < sample_value(0)) return 0.0f;
  // After these checks s(0) <= y < s(n - 1), and the search keeps s(lo) <= y < s(hi), so s_hi -
  // s_lo below is never zero.
  if (y >= sample_value(n - 1)) return 1.0f;
  size_t lo = 0;
  size_t hi = n - 1;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (y >= sample_value(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  float s_lo = sample_value(lo);
  float s_hi = sample_value(hi);
  // The fraction of the way from s_lo to s_hi is added to lo and scaled back to [0, 1]: samples
  // {0, 65535} and y = 0.25 give (0.25 / 1 + 0) / 1 = 0.25.
  return ((y - s_lo) / (s_hi - s_lo) + static_cast<float>(lo)) / static_cast<float>(n - 1);
}

MonotoneSampledCurve MonotoneSampledCurve::inverse() const {
  size_t n = samples.size();
  if (n == 0) return MonotoneSampledCurve();
  if (n == 1) {
    float g = gamma();
    float inverse_gamma = g > kFloatEpsilon ? 1.0f / g : 1.0f;
    return MonotoneSampledCurve({float_to_u8_fixed_8(inverse_gamma)});
  }
  // A two-sample table becomes 256 samples, while a 1024-sample table stays at 1024.
  size_t m = std::max<size_t>(n, 256);
  float last = static_cast<float>(m - 1);
  std::vector<uint16_t> inverted(m);
  for (size_t i = 0; i < m; ++i) {
    inverted[i] = float_unit_to_u16(evaluate_inverse(static_cast<float>(i) / last));
  }
  return MonotoneSampledCurve(std::move(inverted));
}

std::vector<float> MonotoneSampledCurve::to_floats() const {
  size_t n = samples.size();
  if (n == 0) return {1.0f};
  if (n == 1) return {gamma()};
  std::vector<float> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = sample_value(i);
  return values;
}

void MonotoneSampledCurve::hash(Hasher& h) const {
  h.write_usize(samples.size());
  for (uint16_t s : samples) h.write_u16(s);
}

}  // namespace zanbrel
