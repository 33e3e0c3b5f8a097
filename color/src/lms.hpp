// LMS cone responses in the space of Oklab, and the fixed matrices between LMS and D50 XYZ.
#pragma once

#include "color/src/hash_floats.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

class ColorProfile;

struct LMS {
  float l{};
  float m{};
  float s{};

  // LMS to XYZ relative to D50 (Oklab's LMS is defined against D65, so the matrix adapts).
  static Result<SquareMatrix3> lms_to_xyz_matrix();
  // D50 XYZ to LMS.
  static Result<SquareMatrix3> xyz_to_lms_matrix();
  // LMS to the linear RGB of `profile`: CannotMakeRGBtoXYZMatrix when the profile has no
  // RGB/XYZ matrix, and the profile's own errors unchanged.
  static Result<SquareMatrix3> lms_to_rgb_matrix(const ColorProfile& profile);

  void hash(Hasher& h) const { hash_floats(h, {l, m, s}); }
  bool operator==(const LMS&) const = default;
};

struct LMSA {
  float l{};
  float m{};
  float s{};
  float alpha{};

  void hash(Hasher& h) const { hash_floats(h, {l, m, s, alpha}); }
  bool operator==(const LMSA&) const = default;
};

// Oklab's M1 (XYZ to LMS) and its inverse, with these exact single-precision values.
inline constexpr SquareMatrix3 XYZ_TO_LMS{{
    0.8189330101f, 0.3618667424f, -0.1288597137f,  //
    0.0329845436f, 0.9293118715f, 0.0361456387f,   //
    0.0482003018f, 0.2643662691f, 0.6338517070f,   //
}};
inline constexpr SquareMatrix3 LMS_TO_XYZ{{
    1.2270138f, -0.5578f, 0.28125614f,        //
    -0.040580176f, 1.1122569f, -0.07167668f,  //
    -0.07638129f, -0.42148197f, 1.5861632f,   //
}};

}  // namespace zanbrel
