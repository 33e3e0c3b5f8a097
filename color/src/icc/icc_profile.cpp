// Questions answered from the bytes of an ICC profile: header fields and tags.
#include "color/src/icc/icc_profile.hpp"

#include <cmath>
#include <cstring>

#include "color/src/icc/icc_bytes.hpp"
#include "color/src/rgb_color_space.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// The header is a fixed 128 bytes. The tag count follows it directly, then 12-byte table entries,
// each holding a signature, an offset and a size.
constexpr size_t kHeaderSize = 128;
constexpr uint64_t kDataColorSpaceAt = 16;
constexpr uint64_t kPcsAt = 20;
constexpr uint64_t kSignatureAt = 36;
constexpr uint64_t kIlluminantAt = 68;
constexpr uint64_t kProfileIdAt = 84;
constexpr uint64_t kTagCountAt = 128;
constexpr uint64_t kTagTableAt = 132;
constexpr uint64_t kTagEntrySize = 12;

// Both fields come from one table entry. The offset counts from the start of the profile.
struct TagEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// A signature that is not exactly 4 characters long never matches, so no read depends on its
// length.
bool entry_matches(std::span<const uint8_t> entry, std::string_view signature) {
  return signature.size() == 4 && std::memcmp(entry.data(), signature.data(), 4) == 0;
}

float s15(std::span<const uint8_t> bytes, uint64_t at) {
  // Only called on header fields, which the 128-byte minimum guarantees.
  return s15_fixed16_to_float(icc_i32(bytes, at).value_or(0));
}

}  // namespace

ICCProfile::ICCProfile(const ICCProfile& other) noexcept = default;
ICCProfile& ICCProfile::operator=(const ICCProfile& other) noexcept = default;
ICCProfile::~ICCProfile() = default;

Result<ICCProfile> ICCProfile::from_bytes(std::vector<uint8_t> bytes) {
  // The size is checked first because memcmp reads bytes 36 to 39.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data() + kSignatureAt, "acsp", 4) != 0) {
    return fail(errors::ICCProfileCorrupted{});
  }
  // The bytes are moved into one shared constant vector, and every copy of this profile points at
  // it.
  return ICCProfile(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

bool ICCProfile::has_tag(std::string_view signature) const {
  // This read fails only when bytes 128 to 131 are missing, and the profile then counts as having
  // no tags.
  const auto count = icc_u32(bytes(), kTagCountAt);
  if (!count) return false;
  // A count of 3 reads entries at bytes 132, 144 and 156. The loop stops at the first entry that
  // does not fit.
  for (uint64_t i = 0; i < *count; ++i) {
    const auto entry = icc_slice(bytes(), kTagTableAt + kTagEntrySize * i, kTagEntrySize);
    if (!entry) return false;  // the rest of the table lies past the end
    if (entry_matches(*entry, signature)) return true;
  }
  return false;
}

Result<std::optional<ICCDataType>> ICCProfile::data_for_tag(std::string_view signature) const {
  // Unlike has_tag, this requires the whole table to lie inside the profile. count x 12 goes
  // through icc_mul, and a failure there is returned.
  const uint32_t count = ZB_TRY(icc_u32(bytes(), kTagCountAt));
  std::span<const uint8_t> table =
      ZB_TRY(icc_slice(bytes(), kTagTableAt, ZB_TRY(icc_mul(count, kTagEntrySize))));
  for (uint64_t i = 0; i < count; ++i) {
    // This subspan is always in range, because the table span is count x 12 bytes long.
    std::span<const uint8_t> entry = table.subspan(kTagEntrySize * i, kTagEntrySize);
    if (!entry_matches(entry, signature)) continue;
    const TagEntry tag{ZB_TRY(icc_u32(entry, 4)), ZB_TRY(icc_u32(entry, 8))};
    // The slice includes the type signature, on which ICCDataType::from_bytes chooses the parser.
    // The first matching entry wins, and later duplicates are ignored.
    std::span<const uint8_t> data = ZB_TRY(icc_slice(bytes(), tag.offset, tag.size));
    return std::optional<ICCDataType>(ZB_TRY(ICCDataType::from_bytes(data)));
  }
  return std::optional<ICCDataType>();
}

std::array<uint8_t, 16> ICCProfile::profile_id() const {
  std::array<uint8_t, 16> id{};
  // No check is needed here, because the 128-byte minimum checked in from_bytes covers bytes 84 to
  // 99.
  std::memcpy(id.data(), bytes_->data() + kProfileIdAt, id.size());
  return id;
}

XYZ ICCProfile::pcs_illuminant() const {
  // X, Y and Z are three s15Fixed16 values, 4 bytes apart.
  return XYZ{s15(bytes(), kIlluminantAt), s15(bytes(), kIlluminantAt + 4),
             s15(bytes(), kIlluminantAt + 8)};
}

Result<ColorSpace> ICCProfile::profile_connection_color_space() const {
  return color_space_from_signature(std::span(bytes()).subspan(kPcsAt, 4));
}

Result<ColorSpace> ICCProfile::data_color_space() const {
  return color_space_from_signature(std::span(bytes()).subspan(kDataColorSpaceAt, 4));
}

std::string ICCProfile::data_color_space_name() const {
  // Only trailing spaces are trimmed, so "RGB " becomes "RGB" and "GRAY" stays as it is.
  IccBytes name = std::span(bytes()).subspan(kDataColorSpaceAt, 4);
  while (!name.empty() && name.back() == ' ') name = name.first(name.size() - 1);
  return icc_text_shown(name);
}

Result<ColorProfileType> ICCProfile::color_profile_type() const {
  const ColorSpace space = ZB_TRY(data_color_space());
  // Gray is reported as RGBA, just as RGB is, and CMY is reported as CMYK. Any other colour space
  // fails with its name.
  switch (space) {
    case ColorSpace::XYZ:
      return ColorProfileType::XYZA;
    case ColorSpace::Rgb:
    case ColorSpace::Gray:
      return ColorProfileType::RGBA;
    case ColorSpace::Cmyk:
    case ColorSpace::Cmy:
      return ColorProfileType::CMYK;
    default:
      return fail(errors::UnsupportedICCColorProfileType{to_string(space)});
  }
}

Result<std::string> ICCProfile::display_description() const {
  std::optional<ICCDataType> desc = ZB_TRY(data_for_tag("desc"));
  if (!desc) return std::string("Unnamed Profile");
  if (const auto* text = desc->get_if<ICCTextDescription>()) return text->text;
  if (const auto* text = desc->get_if<ICCText>()) return text->text;
  if (const auto* mluc = desc->get_if<ICCMultiLocalizedUnicode>()) {
    if (mluc->strings.empty()) {
      return internal_error("ICC Profile has no name when had a multi localized unicode type");
    }
    // The first record whose language is "en" wins, whatever its country. Without one, the first
    // record is used.
    for (const ICCLocalizedString& record : mluc->strings) {
      if (record.language.code() == "en") return record.text;
    }
    return mluc->strings.front().text;
  }
  return internal_error("ICC Profile had an unexpected type for it's description");
}

Result<std::optional<CurveType>> ICCProfile::curve_tag(std::string_view signature) const {
  std::optional<ICCDataType> data = ZB_TRY(data_for_tag(signature));
  if (!data) return std::optional<CurveType>();
  // curve_type consumes the data, hence the move.
  return std::optional<CurveType>(ZB_TRY(std::move(*data).curve_type()));
}

Result<std::optional<ICCXYZNumber>> ICCProfile::xyz_tag(std::string_view signature) const {
  std::optional<ICCDataType> data = ZB_TRY(data_for_tag(signature));
  if (!data) return std::optional<ICCXYZNumber>();
  const auto* xyz = data->get_if<ICCXYZNumber>();
  // A tag that is present but not of the XYZ type counts as corrupted rather than absent.
  if (!xyz) return fail(errors::ICCProfileCorrupted{});
  return std::optional<ICCXYZNumber>(*xyz);
}

Result<std::optional<CurveType>> ICCProfile::b_trc() const { return curve_tag("bTRC"); }

Result<std::optional<LutAToBData>> ICCProfile::a_to_b0() const {
  std::optional<ICCDataType> data = ZB_TRY(data_for_tag("A2B0"));
  if (!data) return std::optional<LutAToBData>();
  return std::optional<LutAToBData>(ZB_TRY(std::move(*data).lut_a_to_b()));
}

Result<bool> ICCProfile::is_linear() const {
  // All three lookups run first, so an error in any tag is returned even when another tag is
  // missing.
  std::optional<CurveType> red = ZB_TRY(curve_tag("rTRC"));
  std::optional<CurveType> green = ZB_TRY(curve_tag("gTRC"));
  std::optional<CurveType> blue = ZB_TRY(curve_tag("bTRC"));
  if (red && green && blue) {
    for (const CurveType* curve : {&*red, &*green, &*blue}) {
      const MonotonicCurve* view = ZB_TRY(curve->as_monotonic());
      if (!view->is_identity()) return false;
    }
    return true;
  }
  // Without three tone curves the profile is described by its lookup table, if it has one.
  std::optional<LutAToBData> lut = ZB_TRY(a_to_b0());
  // With no three tone curves and no A2B0, the result is an error. With an A2B0, the result is
  // false.
  if (!lut) return internal_error("icc profile is linear not handled or this profile");
  return false;
}

Result<std::optional<SquareMatrix3>> ICCProfile::make_xyz_from_rgb_matrix() const {
  std::optional<ICCXYZNumber> red = ZB_TRY(xyz_tag("rXYZ"));
  std::optional<ICCXYZNumber> green = ZB_TRY(xyz_tag("gXYZ"));
  std::optional<ICCXYZNumber> blue = ZB_TRY(xyz_tag("bXYZ"));
  if (!red || !green || !blue) return std::optional<SquareMatrix3>();
  // The illuminant is checked only once all three colorants exist. When a colorant is missing, the
  // result is absent without that check.
  if (!pcs_illuminant().is_illuminant_pcs()) return fail(errors::ICCProfileCorrupted{});
  const XYZ r = red->to_xyz();
  const XYZ g = green->to_xyz();
  const XYZ b = blue->to_xyz();
  return std::optional<SquareMatrix3>(SquareMatrix3{{
      r.x, g.x, b.x,  //
      r.y, g.y, b.y,  //
      r.z, g.z, b.z,  //
  }});
}

Result<bool> ICCProfile::are_colors_effectively_same_rgb(const RGBColorSpace& space) const {
  struct Pair {
    const char* tag;
    float x;
    float y;
  };
  const Pair pairs[] = {
      {"rXYZ", space.red.x, space.red.y},
      {"gXYZ", space.green.x, space.green.y},
      {"bXYZ", space.blue.x, space.blue.y},
      {"wtpt", space.white.x, space.white.y},
  };
  for (const Pair& pair : pairs) {
    std::optional<ICCXYZNumber> tag = ZB_TRY(xyz_tag(pair.tag));
    // Missing tags are skipped, so a profile with none of these four tags matches every space.
    if (!tag) continue;
    const XYZ xyz = tag->to_xyz();
    // The chromaticity is x = X / (X + Y + Z). For D50 white (0.9642, 1.0, 0.8249) the sum is
    // 2.7891, which gives x ≈ 0.3457 and y ≈ 0.3585.
    const float s = (xyz.y + xyz.x) + xyz.z;
    const float x = xyz.x / s;
    const float y = xyz.y / s;
    // A NaN difference does not exceed the tolerance and so counts as matching.
    if (std::fabs(x - pair.x) > 0.01f || std::fabs(y - pair.y) > 0.01f) return false;
  }
  return true;
}

}  // namespace zanbrel
