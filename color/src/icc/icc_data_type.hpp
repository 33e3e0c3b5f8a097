// The parsed data of one ICC tag: one variant per supported tag type signature, and the two
// conversions the colour system needs (to a tone curve, to a lookup table).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "color/src/icc/icc_lut.hpp"
#include "color/src/icc/s15_fixed16_array.hpp"
#include "color/src/xyz.hpp"
#include "curve/src/curve_type.hpp"
#include "curve/src/monotone_sampled_curve.hpp"
#include "curve/src/parametric_curve.hpp"
#include "iso/src/country_code.hpp"
#include "iso/src/lang_code.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// desc: the ASCII part of a textDescriptionType, kept as stored (a counted NUL stays).
struct ICCTextDescription {
  std::string text;

  // ICCProfileCorrupted when shorter than its count, ICCProfileFailedToParseAscii when the
  // text is not UTF-8.
  static Result<ICCTextDescription> from_bytes(std::span<const uint8_t> body);
};

struct ICCLocalizedString {
  std::string text;
  LangCodeISO639 language;
  // Absent when the stored code is not an ISO 3166-1 country.
  std::optional<CountryCodeISO3166_1> country;
};

// mluc: the records in table order.
struct ICCMultiLocalizedUnicode {
  std::vector<ICCLocalizedString> strings;

  static Result<ICCMultiLocalizedUnicode> from_bytes(std::span<const uint8_t> body);
};

// text: the whole body as UTF-8 (invalid sequences replaced), nothing trimmed.
struct ICCText {
  std::string text;
};

// "XYZ ": one XYZNumber, kept as raw s15Fixed16 values.
struct ICCXYZNumber {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;

  XYZ to_xyz() const;
};

// "sig ": the 4 bytes of the signature value, as stored.
struct ICCSignature {
  std::array<uint8_t, 4> value{};
};

// cicp: colour primaries, transfer characteristics, matrix coefficients, full-range flag.
struct ICCCicp {
  uint8_t color_primaries = 0;
  uint8_t transfer_characteristics = 0;
  uint8_t matrix_coefficients = 0;
  uint8_t video_full_range_flag = 0;
};

class ICCDataType {
 public:
  using Variant = std::variant<ICCTextDescription, ICCMultiLocalizedUnicode, ICCText, ICCXYZNumber,
                               MonotoneSampledCurve, ParametricCurve, S15Fixed16Array, ICCSignature,
                               ICCCicp, Lut8, Lut16, LutAToB>;

  explicit ICCDataType(Variant variant) : variant_(std::move(variant)) {}

  // Parses one whole tag (type signature, 4 reserved bytes, body). An unknown signature gives
  // ICCProfileUnexpectedDataType with the signature as icc_text_shown shows it.
  static Result<ICCDataType> from_bytes(std::span<const uint8_t> data);

  // curv and para data as a curve; any other type is ICCProfileCorrupted.
  Result<CurveType> curve_type() &&;
  // mAB, mft1 and mft2 data as a lookup table; any other type is ICCProfileCorrupted.
  Result<LutAToBData> lut_a_to_b() &&;

  const Variant& variant() const { return variant_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant_);
  }

 private:
  Variant variant_;
};

}  // namespace zanbrel
