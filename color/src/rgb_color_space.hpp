// RGB colour spaces given by primaries, white point and a pure power-law gamma.
#pragma once

#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// A CIE xy chromaticity.
struct Chromaticity {
  float x{};
  float y{};
  bool operator==(const Chromaticity&) const = default;
};

struct RGBColorSpace {
  Chromaticity red;
  Chromaticity green;
  Chromaticity blue;
  Chromaticity white;
  // Encoding exponent as in PNG's gAMA: encoded = linear^gamma; 1 means linear.
  float gamma{};

  // Linear RGB to XYZ adapted to D50, so that RGB white maps to the D50 white;
  // MatrixNotInvertible for degenerate primaries or a white with y = 0.
  Result<SquareMatrix3> make_xyz_from_rgb_matrix() const;
  // Whether all nine numbers differ by less than 0.01 (a NaN anywhere: not near).
  bool is_near(const RGBColorSpace& other) const;

  // The nine floats in field order as bit patterns (36 bytes).
  void hash(Hasher& h) const;
  bool operator==(const RGBColorSpace&) const = default;
};

// The colour space PNG files mean by their sRGB marker: sRGB chromaticities with the
// gAMA value 45455 / 100000.
inline constexpr RGBColorSpace PNG_SRGB_COLOR_SPACE{
    {0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}, 0.45455f};

}  // namespace zanbrel
