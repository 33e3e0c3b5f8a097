// What the numbers of a colour mean: an RGB space, an ICC profile, PNG's sRGB, OkLab, XYZ, LMS
// or unmanaged values, and the questions colour conversion asks before converting.
#pragma once

#include <array>
#include <optional>
#include <variant>

#include "color/src/color_profile_type.hpp"
#include "color/src/icc/icc_profile.hpp"
#include "color/src/pixel_encoding.hpp"
#include "color/src/rgb_color_space.hpp"
#include "curve/src/curve_type.hpp"
#include "kit/src/error.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// A plain value: copying shares an ICC profile's bytes rather than copying them. Every question
// recomputes from the profile; nothing is cached.
class ColorProfile {
 public:
  // RGB as PNG_SRGB_COLOR_SPACE defines it.
  struct PNGSRGB {
    bool operator==(const PNGSRGB&) const = default;
  };
  // OkLab values (kind OkLabA).
  struct OkLab {
    bool operator==(const OkLab&) const = default;
  };
  // CIE XYZ relative to D50 (kind XYZA).
  struct XYZ {
    bool operator==(const XYZ&) const = default;
  };
  // LMS cone responses (kind LMSA).
  struct LMS {
    bool operator==(const LMS&) const = default;
  };
  // Colour numbers in no managed space: counted as RGB, never the same as any profile (not even
  // another Unmanaged), and left unconverted.
  struct Unmanaged {
    bool operator==(const Unmanaged&) const = default;
  };

  // The alternatives in their numbered order; the number is hashed.
  using Variant = std::variant<RGBColorSpace, ICCProfile, PNGSRGB, OkLab, XYZ, LMS, Unmanaged>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> ColorProfile(V&& v)
      : variant_(std::forward<V>(v)) {}

  const Variant& variant() const { return variant_; }
  size_t index() const { return variant_.index(); }
  const RGBColorSpace* rgb() const { return std::get_if<RGBColorSpace>(&variant_); }
  const ICCProfile* icc() const { return std::get_if<ICCProfile>(&variant_); }
  // What the profile keeps alive, for the result cache's byte budget: the bytes of an ICC profile
  // that is not built in. A built-in one lives as long as the process, evicted or not.
  uint64_t held_bytes() const { return icc() && !icc()->is_builtin() ? icc()->bytes().size() : 0; }

  // The kind of colour values this profile describes.
  Result<ColorProfileType> color_profile_type() const;
  // Whether pixels in this profile may be held in `encoding` (Linear and PremultipliedAlpha
  // count alike). An ICC profile whose linearity cannot be read does not support Encoded.
  Result<bool> supports_encoding(PixelEncoding encoding) const;
  // Whether the transfer is the identity.
  Result<bool> is_linear() const;
  // Whether three tone curves turn this profile into linear RGB.
  Result<bool> can_make_linear_rgb() const;
  // Red, green and blue curves from encoded to linear values.
  Result<std::array<CurveType, 3>> linearize_curves() const;
  // Linear RGB to D50 XYZ; absent for an ICC profile without colorant tags.
  Result<std::optional<SquareMatrix3>> make_xyz_from_rgb_matrix() const;
  // The inverse of make_xyz_from_rgb_matrix.
  Result<std::optional<SquareMatrix3>> make_rgb_from_xyz_matrix() const;
  // Whether colour values here and in `other` mean the same colours, so that no conversion is
  // needed. Symmetric.
  Result<bool> are_colors_effectively_same(const ColorProfile& other) const;

  // The profile's part of a cache key: the alternative's number (8 bytes), then for RGB the nine
  // floats, for ICC the number 16 and the 16-byte profile ID — or, when that ID is all zero
  // (common in embedded profiles), the byte count and every byte of the profile, so that two
  // different profiles never share a key.
  void hash(Hasher& h) const;

 private:
  Variant variant_;
};

}  // namespace zanbrel
