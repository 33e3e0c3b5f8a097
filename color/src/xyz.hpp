// CIE XYZ colours and the colorimetry built on them: white points, Bradford adaptation,
// monochromatic light, black bodies and the D50 test of the ICC connection space.
#pragma once

#include "color/src/hash_floats.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// Tristimulus values; Y is relative luminance. Next to colour profiles, relative to D50.
struct XYZ {
  float x{};
  float y{};
  float z{};

  // The white of a colour temperature (clamped to 1667..25000 K) scaled so that Y equals
  // `luminance`; (0, 0, 0) where the locus approximation gives y = 0.
  static XYZ whitepoint_from_kelvin(float kelvin, float luminance);
  // Maps colours seen under `source_white` to the corresponding colours under
  // `destination_white`.
  static Result<SquareMatrix3> bradford(XYZ source_white, XYZ destination_white);
  // Monochromatic light of unit power, linearly interpolated between the observer's 1 nm rows;
  // (0, 0, 0) outside 360..830 nm and for NaN.
  static XYZ spectrum(float wavelength_nm);
  // A black body of the given temperature, normalised to Y = 1 exactly.
  static XYZ blackbody(float kelvin);
  // Whether this is (within 0.001 per component of X/Y, Y/Y, Z/Y) the D50 illuminant of the
  // ICC profile connection space.
  bool is_illuminant_pcs() const;

  // X, Y, Z as bit patterns (12 bytes).
  void hash(Hasher& h) const { hash_floats(h, {x, y, z}); }
  bool operator==(const XYZ&) const = default;
};

struct XYZA {
  float x{};
  float y{};
  float z{};
  float alpha{};

  void hash(Hasher& h) const { hash_floats(h, {x, y, z, alpha}); }
  bool operator==(const XYZA&) const = default;
};

// Whites stored as chromaticity triples (x, y, 1 - x - y), as literal constants.
inline constexpr XYZ D65_WHITE{0.31271f, 0.32902f, 0.35827f};
inline constexpr XYZ D50_WHITE{0.34567f, 0.35850f, 0.295831f};

// The published Bradford cone-response matrix.
inline constexpr SquareMatrix3 BRADFORD_CONE_MATRIX{{
    0.8951f, 0.2664f, -0.1614f,  //
    -0.7502f, 1.7135f, 0.0367f,  //
    0.0389f, -0.0685f, 1.0296f,  //
}};

}  // namespace zanbrel
