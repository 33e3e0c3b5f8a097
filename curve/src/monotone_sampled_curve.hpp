// A tone curve given as a table of 16-bit samples: the body of an ICC curv tag and the
// one-dimensional tables of the ICC lookup-table tags.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "curve/src/curve_interfaces.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

// The meaning of `samples` depends on how many there are:
//   0      the identity;
//   1      a pure power curve, the sample a u8.8 fixed-point gamma (0x0100 = 1.0);
//   2+     outputs sample/65535 at the evenly spaced inputs 0, 1/(n-1), ..., 1.
class MonotoneSampledCurve final : public InvertibleCurve {
 public:
  MonotoneSampledCurve() = default;
  explicit MonotoneSampledCurve(std::vector<uint16_t> samples) : samples(std::move(samples)) {}

  // Parses a curv tag body (the bytes after its 8-byte type header): a big-endian 32-bit count,
  // then that many big-endian 16-bit samples. Bytes after the last sample are ignored.
  static Result<MonotoneSampledCurve> from_bytes(std::span<const uint8_t> body);

  bool is_identity() const override;
  float evaluate(float x) const override;
  float evaluate_inverse(float y) const override;

  // The curve of the inverse function, sampled at max(n, 256) points when n >= 2.
  MonotoneSampledCurve inverse() const;
  // [1.0] for the identity, [gamma] for a power curve, else each sample / 65535.
  std::vector<float> to_floats() const;

  // The sample count as 8 bytes, then each sample as 2 bytes.
  void hash(Hasher& h) const;

  std::vector<uint16_t> samples;

 private:
  float gamma() const;
  float sample_value(size_t i) const;
};

}  // namespace zanbrel
