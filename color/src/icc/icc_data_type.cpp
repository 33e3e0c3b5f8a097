// Parsing of ICC tag data by its type signature.
#include "color/src/icc/icc_data_type.hpp"

#include <cstring>

#include "color/src/icc/icc_bytes.hpp"
#include "color/src/icc/icc_text.hpp"
#include "foundation/src/utf8.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Tag data opens with the four-byte type signature and four more bytes before the type's own
// fields, so each body begins at byte 8.
constexpr uint64_t kBodyAt = 8;
// Record layout: 2-byte language, 2-byte country, 4-byte length, 4-byte offset.
constexpr uint64_t kMlucRecordSize = 12;

// Compares only the first four bytes; the caller passes a signature already sliced to exactly
// four.
bool is(std::span<const uint8_t> signature, const char (&expected)[5]) {
  return std::memcmp(signature.data(), expected, 4) == 0;
}

template <class T>
Result<ICCDataType> wrap(Result<T> parsed) {
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return ICCDataType(std::move(parsed).value());
}

struct MlucRecord {
  ICCLocalizedString header;
  uint32_t length = 0;
  uint32_t offset = 0;
};

// The language of an mluc record; the error repeats the code as icc_text_shown shows it.
Result<LangCodeISO639> record_language(std::span<const uint8_t> code) {
  Result<LangCodeISO639> language = LangCodeISO639::make(code);
  if (!language) return fail(errors::UnknownLanguageCode{icc_text_shown(code)});
  return language;
}

}  // namespace

XYZ ICCXYZNumber::to_xyz() const {
  return XYZ{s15_fixed16_to_float(x), s15_fixed16_to_float(y), s15_fixed16_to_float(z)};
}

// Body: a 32-bit byte count, then that many bytes, which must be valid UTF-8; a NUL inside the
// count stays in the string, and bytes after the text are ignored.
Result<ICCTextDescription> ICCTextDescription::from_bytes(std::span<const uint8_t> body) {
  const uint32_t count = ZB_TRY(icc_u32(body, 0));
  std::span<const uint8_t> text = ZB_TRY(icc_slice(body, 4, count));
  if (!is_valid_utf8(text)) return fail(errors::ICCProfileFailedToParseAscii{});
  return ICCTextDescription{std::string(text.begin(), text.end())};
}

Result<ICCMultiLocalizedUnicode> ICCMultiLocalizedUnicode::from_bytes(
    std::span<const uint8_t> body) {
  const uint32_t count = ZB_TRY(icc_u32(body, 0));
  const uint32_t record_size = ZB_TRY(icc_u32(body, 4));
  // Example: a record size of 12 passes; 16 or any other value fails as corrupted.
  if (record_size != kMlucRecordSize) return fail(errors::ICCProfileCorrupted{});
  // The whole table must be there before anything is allocated for it.
  ZB_TRY_VOID(icc_slice(body, 8, ZB_TRY(icc_mul(count, kMlucRecordSize))));

  // Every language is checked before any string is read: an unknown one fails the whole tag.
  std::vector<MlucRecord> records;
  // The check above bounds this reservation: count records of 12 bytes each must already fit
  // inside the body.
  records.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = 8 + kMlucRecordSize * i;
    MlucRecord record{
        .header = {.text = {},
                   .language = ZB_TRY(record_language(ZB_TRY(icc_slice(body, at, 2)))),
                   .country = std::nullopt},
        .length = ZB_TRY(icc_u32(body, at + 4)),
        .offset = ZB_TRY(icc_u32(body, at + 8)),
    };
    // An unrecognized country leaves the record with no country instead of failing, unlike an
    // unknown language.
    if (auto country = CountryCodeISO3166_1::make(ZB_TRY(icc_slice(body, at + 2, 2)))) {
      record.header.country = *country;
    }
    records.push_back(std::move(record));
  }

  ICCMultiLocalizedUnicode mluc;
  mluc.strings.reserve(records.size());
  for (MlucRecord& record : records) {
    // The offset counts from the start of the tag; one below 8 wraps far past the body.
    const uint64_t start = static_cast<uint32_t>(record.offset - 8);
    // The length is a byte count of UTF-16BE text; a conversion error fails the whole tag, not
    // just this string.
    record.header.text = ZB_TRY(utf16be_to_utf8(ZB_TRY(icc_slice(body, start, record.length))));
    mluc.strings.push_back(std::move(record.header));
  }
  return mluc;
}

// Dispatches on the first four bytes; data shorter than four bytes fails as corrupted before any
// signature is compared.
Result<ICCDataType> ICCDataType::from_bytes(std::span<const uint8_t> data) {
  std::span<const uint8_t> signature = ZB_TRY(icc_slice(data, 0, 4));
  auto body = [&]() { return icc_tail(data, kBodyAt); };

  if (is(signature, "XYZ ")) {
    // Exactly one XYZ number is accepted: 8 leading bytes plus three 4-byte values make 20; data
    // holding several numbers fails.
    if (data.size() != 20) return fail(errors::ICCProfileCorrupted{});
    return ICCDataType(ICCXYZNumber{ZB_TRY(icc_i32(data, 8)), ZB_TRY(icc_i32(data, 12)),
                                    ZB_TRY(icc_i32(data, 16))});
  }
  if (is(signature, "cicp")) {
    // Four one-byte fields at bytes 8 to 11; unlike XYZ and sig, longer data is accepted and the
    // rest ignored.
    std::span<const uint8_t> v = ZB_TRY(icc_slice(data, 8, 4));
    return ICCDataType(ICCCicp{v[0], v[1], v[2], v[3]});
  }
  if (is(signature, "curv")) return wrap(MonotoneSampledCurve::from_bytes(ZB_TRY(body())));
  if (is(signature, "desc")) return wrap(ICCTextDescription::from_bytes(ZB_TRY(body())));
  if (is(signature, "mAB ")) return wrap(LutAToB::from_bytes(ZB_TRY(body())));
  if (is(signature, "mluc")) return wrap(ICCMultiLocalizedUnicode::from_bytes(ZB_TRY(body())));
  if (is(signature, "mft1")) return wrap(Lut8::from_bytes(ZB_TRY(body())));
  if (is(signature, "mft2")) return wrap(Lut16::from_bytes(ZB_TRY(body())));
  if (is(signature, "para")) return wrap(ParametricCurve::from_bytes(ZB_TRY(body())));
  if (is(signature, "sf32")) return ICCDataType(S15Fixed16Array::from_bytes(ZB_TRY(body())));
  if (is(signature, "sig ")) {
    // Exactly 12 bytes: the type signature, four more bytes, then the one four-byte signature
    // value.
    if (data.size() != 12) return fail(errors::ICCProfileCorrupted{});
    std::span<const uint8_t> v = ZB_TRY(icc_slice(data, 8, 4));
    return ICCDataType(ICCSignature{{v[0], v[1], v[2], v[3]}});
  }
  // Decoded lossily, so bad UTF-8 never fails a text tag, while a desc tag with bad UTF-8 does
  // fail.
  if (is(signature, "text")) return ICCDataType(ICCText{to_utf8_lossy(ZB_TRY(body()))});
  // Any other type fails, repeating the signature as icc_text_shown shows it.
  return fail(errors::ICCProfileUnexpectedDataType{icc_text_shown(signature)});
}

// Consumes the tag: only curv and para data become curves; anything else, for example XYZ data
// under a TRC signature, fails as corrupted.
Result<CurveType> ICCDataType::curve_type() && {
  if (auto* curve = std::get_if<MonotoneSampledCurve>(&variant_)) {
    return CurveType(std::move(*curve));
  }
  if (auto* curve = std::get_if<ParametricCurve>(&variant_)) return CurveType(*curve);
  return fail(errors::ICCProfileCorrupted{});
}

// Accepts mAB, mft1 and mft2 data alike, moving the table out; any other type fails as corrupted.
Result<LutAToBData> ICCDataType::lut_a_to_b() && {
  if (auto* lut = std::get_if<LutAToB>(&variant_)) return LutAToBData(std::move(*lut));
  if (auto* lut = std::get_if<Lut8>(&variant_)) return LutAToBData(std::move(*lut));
  if (auto* lut = std::get_if<Lut16>(&variant_)) return LutAToBData(std::move(*lut));
  return fail(errors::ICCProfileCorrupted{});
}

}  // namespace zanbrel
