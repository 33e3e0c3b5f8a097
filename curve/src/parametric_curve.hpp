// A tone curve given by one of the five ICC parametric functions: the body of a para tag.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "curve/src/curve_interfaces.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"

namespace zanbrel {

// Parameters are kept as the raw s15Fixed16 integers of the profile, in the order
// g, a, b, c, d, e, f, and read as floats at each use; those a type does not use are 0.
//   type 0: x^g
//   type 1: (a·x + b)^g for x >= -b/a, else 0
//   type 2: (a·x + b)^g + c for x >= -b/a, else c
//   type 3: (a·x + b)^g for x >= d, else c·x
//   type 4: (a·x + b)^g + e for x >= d, else c·x + f
// A `function_type` above 4 (only reachable by building the struct by hand) evaluates to NaN.
class ParametricCurve final : public InvertibleCurve {
 public:
  static constexpr uint32_t max_function_type = 4;

  ParametricCurve() = default;
  ParametricCurve(uint32_t function_type, std::array<int32_t, 7> parameters)
      : function_type(function_type), parameters(parameters) {}

  // Parses a para tag body (the bytes after its 8-byte type header): a big-endian 16-bit
  // function type, 2 reserved bytes, then the big-endian s15Fixed16 parameters the type uses.
  static Result<ParametricCurve> from_bytes(std::span<const uint8_t> body);

  // How many parameters the type uses (1, 3, 4, 5 or 7; 0 for an unknown type).
  static size_t parameter_count(uint32_t function_type);

  bool is_identity() const override;
  float evaluate(float x) const override;
  float evaluate_inverse(float y) const override;

  // The function type as 8 bytes, then the used parameters as their raw 32-bit values.
  void hash(Hasher& h) const;

  uint32_t function_type = 0;
  std::array<int32_t, 7> parameters{};
};

// The single-precision value of a signed s15Fixed16 number.
float s15_fixed16_to_float(int32_t v);

}  // namespace zanbrel
