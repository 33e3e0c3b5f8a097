// One whole ICC profile, kept as its bytes and read again by every question; nothing parsed is
// kept. Also the five built-in display profiles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/src/color_profile_type.hpp"
#include "color/src/icc/icc_color_space.hpp"
#include "color/src/icc/icc_data_type.hpp"
#include "color/src/icc/icc_lut.hpp"
#include "color/src/xyz.hpp"
#include "curve/src/curve_type.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

struct RGBColorSpace;

// Immutable after construction, so every question may run on any thread at once. Every offset,
// count and size in the bytes is checked before use: a damaged profile gives ICCProfileCorrupted
// (or the tag parser's error), never a read past its end. Copies share the one immutable copy of
// the bytes, so a profile costs the same to pass on however many representations, conversions
// and recipe nodes hold it.
class ICCProfile {
 public:
  // Out of line on purpose: GCC 12, inlining the shared count's release into the destructors of
  // the variants and results that hold a profile, warns that the count may be uninitialized (it
  // cannot be). There is no move: a copy is as cheap, and no profile is ever left without bytes.
  ICCProfile(const ICCProfile& other) noexcept;
  ICCProfile& operator=(const ICCProfile& other) noexcept;
  ~ICCProfile();

  // Takes the bytes; they must be at least 128 long and hold "acsp" at bytes 36 to 39, else
  // ICCProfileCorrupted. Nothing else is checked here.
  static Result<ICCProfile> from_bytes(std::vector<uint8_t> bytes);

  // The built-in profiles; every call shares one process-wide copy of the bytes.
  static ICCProfile display_p3();
  static ICCProfile s_rgb();
  static ICCProfile bt_709();
  static ICCProfile aces_cg();
  static ICCProfile bt_2020();
  // Whether this is one of the built-in profiles, whose bytes live as long as the process.
  bool is_builtin() const { return builtin_; }

  // The profile bytes unchanged, for embedding in a written image.
  std::vector<uint8_t> write_to_bytes() const { return {bytes_->begin(), bytes_->end()}; }
  // Valid while this profile or any copy of it lives.
  std::span<const uint8_t> bytes() const { return *bytes_; }

  // Whether the tag table names this 4-character signature. A table that runs past the end of
  // the profile is read only as far as it goes.
  bool has_tag(std::string_view signature) const;
  // The parsed data of the first entry with this signature; absent when there is none.
  // ICCProfileCorrupted when the table or the tag's data does not lie inside the profile.
  Result<std::optional<ICCDataType>> data_for_tag(std::string_view signature) const;

  // Header bytes 84 to 99.
  std::array<uint8_t, 16> profile_id() const;
  // Header bytes 68 to 79.
  XYZ pcs_illuminant() const;
  // The colour space named by header bytes 20 to 23.
  Result<ColorSpace> profile_connection_color_space() const;
  // The data colour space (header bytes 16 to 19); UnknownColorSpace for a signature ICC does
  // not define.
  Result<ColorSpace> data_color_space() const;
  // The same four bytes as text without their padding spaces ("RGB", "GRAY", "CMYK", ...), known
  // or not, shown as icc_text_shown shows them: how a message names the colour space of a
  // profile that does not fit an image.
  std::string data_color_space_name() const;
  // The kind of colour of the data colour space.
  Result<ColorProfileType> color_profile_type() const;
  // The text of the desc tag, or "Unnamed Profile" without one.
  Result<std::string> display_description() const;
  // The bTRC curve, absent without the tag.
  Result<std::optional<CurveType>> b_trc() const;
  // The A2B0 lookup table, absent without the tag.
  Result<std::optional<LutAToBData>> a_to_b0() const;
  // Whether the tone curves are all the identity; a profile described by A2B0 alone is not.
  Result<bool> is_linear() const;
  // Columns rXYZ, gXYZ, bXYZ: linear RGB to PCS XYZ; absent when a colorant tag is missing.
  // A PCS illuminant other than D50 is ICCProfileCorrupted (the colorants would not be PCS
  // relative).
  Result<std::optional<SquareMatrix3>> make_xyz_from_rgb_matrix() const;
  // Whether the colorant and white chromaticities lie within 0.01 of the space's.
  Result<bool> are_colors_effectively_same_rgb(const RGBColorSpace& space) const;

 private:
  explicit ICCProfile(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  // The one process-wide copy of the built-in profile of these constant bytes.
  template <const auto& Bytes>
  static const ICCProfile& builtin();
  Result<std::optional<ICCXYZNumber>> xyz_tag(std::string_view signature) const;
  Result<std::optional<CurveType>> curve_tag(std::string_view signature) const;

  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  bool builtin_ = false;
};

}  // namespace zanbrel
