// The colour-profile questions of colour conversion, profile equivalence and the profile hash.
#include "color/src/color_profile.hpp"

#include <algorithm>
#include <cmath>

#include "color/src/lms.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Merges several lambdas into one callable for std::visit; an alternative with a lambda of its own
// type goes there, and only the alternatives no lambda names fall through to a generic `const
// auto&` one.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Only presence is tested here; whether each tag actually parses as a curve is found out when
// linearize_curves reads it.
bool has_all_trc_tags(const ICCProfile& icc) {
  return icc.has_tag("rTRC") && icc.has_tag("gTRC") && icc.has_tag("bTRC");
}

// Tolerance of 0.0001 around 1: a gamma of 1.00005 counts as linear, 1.001 does not.
bool is_linear_gamma(float gamma) { return std::abs(gamma - 1.0f) < 0.0001f; }

// Callers fall back to comparing or hashing the whole profile when this is true for either ID.
bool is_zero_id(const std::array<uint8_t, 16>& id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

// Header bytes that do not change what colour values mean: profile flags, rendering intent and
// the profile ID.
bool is_ignored_header_byte(size_t i) {
  // Inclusive ranges: 44..47 and 64..67 are four bytes each, 84..99 is the 16-byte ID; a
  // difference at any other byte, header or tag data, makes two profiles differ.
  return (i >= 44 && i <= 47) || (i >= 64 && i <= 67) || (i >= 84 && i <= 99);
}

// Decides in three stages: shared storage, then the profile IDs when both are set, then a
// byte-by-byte comparison that skips the ignored header bytes.
bool same_icc_profile(const ICCProfile& a, const ICCProfile& b) {
  // Copies of one profile share its bytes.
  if (a.bytes().data() == b.bytes().data()) return true;
  // When both IDs are set they decide alone, even if the bytes differ elsewhere; when only one is
  // set, the bytes are compared instead.
  const auto id_a = a.profile_id();
  const auto id_b = b.profile_id();
  if (!is_zero_id(id_a) && !is_zero_id(id_b)) return id_a == id_b;
  const auto bytes_a = a.bytes();
  const auto bytes_b = b.bytes();
  // Lengths must match exactly, so a profile with extra trailing bytes differs from one without.
  if (bytes_a.size() != bytes_b.size()) return false;
  for (size_t i = 0; i < bytes_a.size(); ++i) {
    // Example: two profiles that differ only at byte 64 compare equal; if they differ at byte 130,
    // in the tag table, they do not.
    if (bytes_a[i] != bytes_b[i] && !is_ignored_header_byte(i)) return false;
  }
  return true;
}

// The curve of one TRC tag; a missing tag means the profile has no per-channel curves.
Result<CurveType> trc_curve(const ICCProfile& icc, std::string_view signature) {
  // ZB_TRY passes a tag's parse error through unchanged; only an absent tag becomes
  // ICCProfileCannotBeMadeLinear.
  std::optional<ICCDataType> data = ZB_TRY(icc.data_for_tag(signature));
  if (!data) return fail(errors::ICCProfileCannotBeMadeLinear{});
  // Tag data other than a curv or para type fails here with ICCProfileCorrupted from curve_type.
  return std::move(*data).curve_type();
}

// Example: gamma 0.5 gives Gamma(2), the same curve for red, green and blue.
std::array<CurveType, 3> gamma_curves(float gamma) {
  const float exponent = 1.0f / gamma;
  return {CurveType(Gamma(exponent)), CurveType(Gamma(exponent)), CurveType(Gamma(exponent))};
}

}  // namespace

// Only an ICC profile can fail here; RGBColorSpace, PNGSRGB and Unmanaged reach the generic lambda
// and all count as RGBA.
Result<ColorProfileType> ColorProfile::color_profile_type() const {
  return std::visit(
      Overloaded{
          [](const ICCProfile& icc) { return icc.color_profile_type(); },
          [](const OkLab&) -> Result<ColorProfileType> { return ColorProfileType::OkLabA; },
          [](const XYZ&) -> Result<ColorProfileType> { return ColorProfileType::XYZA; },
          [](const LMS&) -> Result<ColorProfileType> { return ColorProfileType::LMSA; },
          [](const auto&) -> Result<ColorProfileType> { return ColorProfileType::RGBA; },
      },
      variant_);
}

Result<bool> ColorProfile::supports_encoding(PixelEncoding encoding) const {
  const bool encoded = encoding == PixelEncoding::Encoded;
  // OkLab accepts only Encoded, XYZ and LMS only the non-Encoded encodings, and PNGSRGB and
  // Unmanaged, reaching the generic lambda, accept every encoding.
  return std::visit(Overloaded{
                        [&](const RGBColorSpace& space) {
                          // A space with gamma within 0.0001 of 1 accepts only non-Encoded values;
                          // any other gamma accepts every encoding.
                          return encoded ? std::abs(space.gamma - 1.0f) > 0.0001f : true;
                        },
                        [&](const ICCProfile& icc) {
                          // For non-Encoded pixels an ICC profile qualifies only with all three
                          // TRC tags present.
                          if (!encoded) return has_all_trc_tags(icc);
                          // A profile whose linearity cannot be read is not trusted with
                          // encoded values.
                          const auto linear = icc.is_linear();
                          // An is_linear error becomes false instead of propagating, so this
                          // lambda never fails.
                          return linear.has_value() && !*linear;
                        },
                        [&](const OkLab&) { return encoded; },
                        [&](const XYZ&) { return !encoded; },
                        [&](const LMS&) { return !encoded; },
                        [](const auto&) { return true; },
                    },
                    variant_);
}

// PNGSRGB is never linear; OkLab, XYZ, LMS and Unmanaged reach the generic lambda and count as
// linear.
Result<bool> ColorProfile::is_linear() const {
  return std::visit(
      Overloaded{
          [](const RGBColorSpace& space) -> Result<bool> { return is_linear_gamma(space.gamma); },
          [](const ICCProfile& icc) { return icc.is_linear(); },
          [](const PNGSRGB&) -> Result<bool> { return false; },
          [](const auto&) -> Result<bool> { return true; },
      },
      variant_);
}

// Never fails; OkLab, XYZ, LMS and Unmanaged give false, and an ICC profile gives true only with
// all three TRC tags.
Result<bool> ColorProfile::can_make_linear_rgb() const {
  return std::visit(Overloaded{
                        [](const RGBColorSpace&) { return true; },
                        [](const PNGSRGB&) { return true; },
                        [](const ICCProfile& icc) { return has_all_trc_tags(icc); },
                        [](const auto&) { return false; },
                    },
                    variant_);
}

Result<std::array<CurveType, 3>> ColorProfile::linearize_curves() const {
  using Curves = Result<std::array<CurveType, 3>>;
  return std::visit(
      Overloaded{
          [](const RGBColorSpace& space) -> Curves { return gamma_curves(space.gamma); },
          [](const PNGSRGB&) -> Curves { return gamma_curves(PNG_SRGB_COLOR_SPACE.gamma); },
          [](const ICCProfile& icc) -> Curves {
            // Red and green go through trc_curve; blue comes from b_trc, whose empty result is
            // turned into the same error trc_curve uses.
            CurveType red = ZB_TRY(trc_curve(icc, "rTRC"));
            CurveType green = ZB_TRY(trc_curve(icc, "gTRC"));
            std::optional<CurveType> blue = ZB_TRY(icc.b_trc());
            if (!blue) return fail(errors::ICCProfileCannotBeMadeLinear{});
            return std::array<CurveType, 3>{std::move(red), std::move(green), std::move(*blue)};
          },
          [](const auto&) -> Curves {
            // Reached for OkLab, XYZ, LMS and Unmanaged; can_make_linear_rgb returns false for
            // each of them, so asking it first avoids this error.
            return internal_error("Tried to linearize curves on a non-linear color profile");
          },
      },
      variant_);
}

Result<std::optional<SquareMatrix3>> ColorProfile::make_xyz_from_rgb_matrix() const {
  using Matrix = Result<std::optional<SquareMatrix3>>;
  return std::visit(
      Overloaded{
          [](const RGBColorSpace& space) -> Matrix {
            // RGB spaces and PNGSRGB yield a matrix unless computing it fails; only the ICC branch
            // can return an empty optional.
            return std::optional(ZB_TRY(space.make_xyz_from_rgb_matrix()));
          },
          [](const PNGSRGB&) -> Matrix {
            return std::optional(ZB_TRY(PNG_SRGB_COLOR_SPACE.make_xyz_from_rgb_matrix()));
          },
          [](const ICCProfile& icc) -> Matrix { return icc.make_xyz_from_rgb_matrix(); },
          [](const auto&) -> Matrix {
            return internal_error("Tried to make xyz from rgb from a non-rgb color profile");
          },
      },
      variant_);
}

Result<std::optional<SquareMatrix3>> ColorProfile::make_rgb_from_xyz_matrix() const {
  // Accepts the same alternatives as make_xyz_from_rgb_matrix, checked first so that the error
  // names the rgb-from-xyz direction.
  if (!rgb() && !icc() && !std::holds_alternative<PNGSRGB>(variant_)) {
    return internal_error("Tried to make rgb from xyz from a non-rgb color profile");
  }
  const std::optional<SquareMatrix3> forward = ZB_TRY(make_xyz_from_rgb_matrix());
  // No forward matrix, as for an ICC profile without colorant tags, means no inverse either: an
  // empty optional, not an error.
  if (!forward) return std::optional<SquareMatrix3>();
  const auto inverse = forward->inverse();
  // A singular forward matrix, for example from colorants that are linearly dependent, fails with
  // MatrixNotInvertible.
  if (!inverse) return fail(errors::MatrixNotInvertible{});
  return inverse;
}

Result<bool> ColorProfile::are_colors_effectively_same(const ColorProfile& other) const {
  const ColorProfile& a = *this;
  const ColorProfile& b = other;
  // Each mixed pair is checked in both orders, so the answer does not depend on which profile is
  // `this`.
  if (a.rgb() && b.rgb()) return a.rgb()->is_near(*b.rgb());
  if (a.rgb() && b.icc()) return b.icc()->are_colors_effectively_same_rgb(*a.rgb());
  if (a.icc() && b.rgb()) return a.icc()->are_colors_effectively_same_rgb(*b.rgb());
  // Two ICC profiles are compared by ID or bytes, not by colorants, so differently written
  // profiles with the same primaries count as different.
  if (a.icc() && b.icc()) return same_icc_profile(*a.icc(), *b.icc());

  const bool a_png = std::holds_alternative<PNGSRGB>(a.variant_);
  const bool b_png = std::holds_alternative<PNGSRGB>(b.variant_);
  if (a_png && b_png) return true;
  // PNGSRGB against an RGB space goes through is_near with PNG_SRGB_COLOR_SPACE, so a built space
  // close enough to it counts as the same.
  if (a_png && b.rgb()) return b.rgb()->is_near(PNG_SRGB_COLOR_SPACE);
  if (b_png && a.rgb()) return a.rgb()->is_near(PNG_SRGB_COLOR_SPACE);
  if (a_png && b.icc()) return b.icc()->are_colors_effectively_same_rgb(PNG_SRGB_COLOR_SPACE);
  if (b_png && a.icc()) return a.icc()->are_colors_effectively_same_rgb(PNG_SRGB_COLOR_SPACE);

  // OkLab, XYZ and LMS each match only themselves; Unmanaged matches nothing.
  if (std::holds_alternative<Unmanaged>(a.variant_)) return false;
  // Example: OkLab against OkLab gives true, while OkLab against XYZ or against an RGB space gives
  // false because the indices differ.
  const bool same_fixed_space =
      a.index() == b.index() &&
      (std::holds_alternative<OkLab>(a.variant_) || std::holds_alternative<XYZ>(a.variant_) ||
       std::holds_alternative<LMS>(a.variant_));
  return same_fixed_space;
}

void ColorProfile::hash(Hasher& h) const {
  // The index goes first so that different alternatives never feed the same sequence; PNGSRGB,
  // OkLab, XYZ, LMS and Unmanaged are told apart by it alone.
  h.write_usize(variant_.index());
  if (const RGBColorSpace* space = rgb()) {
    space->hash(h);
  } else if (const ICCProfile* profile = icc()) {
    const auto id = profile->profile_id();
    const auto bytes = profile->bytes();
    // A set ID identifies the profile's content. A zero ID identifies nothing, so the content
    // itself is hashed; a profile is at least 128 bytes, so its count never reads as 16.
    const bool by_id = !is_zero_id(id);
    // Example: a set ID writes 16 and then its 16 bytes; a 3144-byte profile with a zero ID writes
    // 3144 and then all 3144 bytes.
    h.write_usize(by_id ? id.size() : bytes.size());
    if (by_id) {
      h.write_bytes(id.data(), id.size());
    } else {
      h.write_bytes(bytes);
    }
  }
}

// Multiplies the profile's rgb-from-xyz matrix by the LMS-to-XYZ matrix; a profile with no matrix
// fails with CannotMakeRGBtoXYZMatrix, and a non-RGB profile fails earlier inside
// make_rgb_from_xyz_matrix.
Result<SquareMatrix3> LMS::lms_to_rgb_matrix(const ColorProfile& profile) {
  const std::optional<SquareMatrix3> rgb_from_xyz = ZB_TRY(profile.make_rgb_from_xyz_matrix());
  if (!rgb_from_xyz) return fail(errors::CannotMakeRGBtoXYZMatrix{});
  const SquareMatrix3 xyz_from_lms = ZB_TRY(LMS::lms_to_xyz_matrix());
  return rgb_from_xyz->mul(xyz_from_lms);
}

}  // namespace zanbrel
