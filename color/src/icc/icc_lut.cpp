// Parsers of the mft1, mft2 and mAB lookup-table layouts.
#include "color/src/icc/icc_lut.hpp"

#include <algorithm>
#include <cstring>

#include "color/src/icc/icc_bytes.hpp"
#include "curve/src/monotone_sampled_curve.hpp"
#include "curve/src/parametric_curve.hpp"
#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {
namespace {

// Body offsets: the nine 4-byte matrix values start at byte 4 and end at 40, where the lut8 tables
// begin; lut16 keeps its two 16-bit entry counts at 40 and 42, so its tables begin at 44.
constexpr uint64_t kLutMatrixAt = 4;
constexpr uint64_t kLut8TablesAt = 40;
constexpr uint64_t kLut16TablesAt = 44;

// The header that mft1 and mft2 share: channel counts, grid points (byte 3 is padding) and the
// matrix.
template <class Lut>
Result<void> read_lut_header(std::span<const uint8_t> body, Lut& lut) {
  // Each read is bounds-checked, and a body too short for a field returns that error at once,
  // leaving the caller's lut partly filled.
  lut.input_channels = ZB_TRY(icc_u8(body, 0));
  lut.output_channels = ZB_TRY(icc_u8(body, 1));
  lut.grid_points = ZB_TRY(icc_u8(body, 2));
  // The nine values lie at body bytes 4, 8, ..., 36, so the last one ends at byte 40.
  for (size_t k = 0; k < lut.matrix.size(); ++k) {
    lut.matrix[k] = ZB_TRY(icc_i32(body, kLutMatrixAt + 4 * k));
  }
  return {};
}

// Entries in the CLUT of a table with these channel counts: g^i x o (just o without inputs).
Result<uint64_t> clut_entry_count(uint8_t grid_points, uint8_t inputs, uint8_t outputs) {
  // Both steps return a Result, so a failing power or product comes back as an error. For example,
  // 17 grid points with 3 inputs and 3 outputs give 17^3 = 4913 x 3 = 14739 entries.
  return icc_mul(ZB_TRY(icc_pow(grid_points, inputs)), outputs);
}

std::vector<uint8_t> copy_bytes(std::span<const uint8_t> bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Only the first 4 characters are compared, not the terminating NUL. Data shorter than 4 bytes
// never matches.
bool signature_is(std::span<const uint8_t> data, const char (&signature)[5]) {
  return data.size() >= 4 && std::memcmp(data.data(), signature, 4) == 0;
}

// An element offset counts from the start of the tag, 8 bytes before the body.
Result<uint64_t> body_position(uint32_t offset, std::span<const uint8_t> body) {
  // The first check runs before the subtraction, so offset - 8 cannot wrap. An offset of 32 gives
  // body position 24. A position equal to body.size() is accepted, and the element read that
  // follows fails on it.
  if (offset < 8 || offset - 8 > body.size()) return fail(errors::ICCProfileCorrupted{});
  return uint64_t{offset} - 8;
}

// Three curves from body position p. The padding after each curve is found by skipping zero
// bytes, so a non-zero padding byte turns up as an unknown curve signature.
Result<std::vector<CurveType>> read_curve_set(std::span<const uint8_t> body, uint64_t p) {
  std::vector<CurveType> curves;
  curves.reserve(3);
  for (int k = 0; k < 3; ++k) {
    // Each curve is parsed from the rest of the body at p. Its size is worked out first, so the
    // start of the next curve is known.
    std::span<const uint8_t> data = ZB_TRY(icc_tail(body, p));
    const uint64_t size = ZB_TRY(curve_total_size(data));
    curves.push_back(ZB_TRY(new_curve(data)));
    // A curv with 256 entries is 12 + 2 x 256 = 524 bytes. p moves past it, then past any zero
    // padding, to the next signature or to the end of the body.
    p = ZB_TRY(icc_add(p, size));
    while (p < body.size() && body[p] == 0) ++p;
  }
  return curves;
}

Result<S15Fixed16Array> read_matrix_element(std::span<const uint8_t> body, uint64_t p) {
  // 48 bytes are 12 s15Fixed16 values: e1 to e9 for the matrix and e10 to e12 for the offsets.
  return S15Fixed16Array::from_bytes(ZB_TRY(icc_slice(body, p, 48)));
}

Result<LutAToBClut> read_clut_element(std::span<const uint8_t> body, uint64_t p) {
  // These are the first three of the 16 grid-dimension bytes, one per input. Only equal dimensions
  // are accepted.
  const uint8_t g0 = ZB_TRY(icc_u8(body, p));
  const uint8_t g1 = ZB_TRY(icc_u8(body, p + 1));
  const uint8_t g2 = ZB_TRY(icc_u8(body, p + 2));
  if (g0 != g1 || g1 != g2) {
    return fail(errors::ICCProfileNotSupported{ICCProfileNotSupportedReason::Only3x3ClutSupported});
  }
  // The precision byte follows the 16 dimension bytes. The entries begin at p + 20, after 3
  // padding bytes.
  const uint8_t precision = ZB_TRY(icc_u8(body, p + 16));
  // For example, g0 = 9 gives 9^3 x 3 = 2187 values: 2187 bytes at precision 1, or 4374 bytes at
  // precision 2.
  const uint64_t count = ZB_TRY(clut_entry_count(g0, 3, 3));
  LutAToBClut clut;
  clut.grid_points = g0;
  if (precision == 1) {
    clut.entries = copy_bytes(ZB_TRY(icc_slice(body, p + 20, count)));
  } else if (precision == 2) {
    clut.entries = ZB_TRY(icc_u16_array(body, p + 20, count));
  } else {
    // Any precision other than 1 or 2 bytes is rejected.
    return fail(errors::ICCProfileCorrupted{});
  }
  return clut;
}

// One curve per slice that fits. When the tables are short, fewer curves than channels come back.
std::vector<CurveType> curves_from_tables(std::span<const uint16_t> tables, size_t entries,
                                          size_t channels) {
  std::vector<CurveType> curves;
  for (std::span<const uint16_t> table : Lut16::tables_by_channel(tables, entries, channels)) {
    curves.push_back(Lut16::curve_type_from_table(table));
  }
  return curves;
}

}  // namespace

Result<Lut8> Lut8::from_bytes(std::span<const uint8_t> body) {
  Lut8 lut;
  ZB_TRY_VOID(read_lut_header(body, lut));
  // Each input channel has a table of 256 one-byte entries, so 3 inputs take 768 bytes, from body
  // byte 40 to 808.
  const uint64_t input_size = 256 * uint64_t{lut.input_channels};
  const uint64_t clut_size =
      ZB_TRY(clut_entry_count(lut.grid_points, lut.input_channels, lut.output_channels));
  const uint64_t output_size = 256 * uint64_t{lut.output_channels};
  uint64_t at = kLut8TablesAt;
  lut.input_tables = copy_bytes(ZB_TRY(icc_slice(body, at, input_size)));
  at += input_size;
  // The CLUT follows the input tables directly, and its byte size equals its entry count because
  // entries are one byte.
  lut.clut = copy_bytes(ZB_TRY(icc_slice(body, at, clut_size)));
  at += clut_size;  // cannot wrap: the slice above lies inside the body
  lut.output_tables = copy_bytes(ZB_TRY(icc_slice(body, at, output_size)));
  return lut;
}

Result<Lut16> Lut16::from_bytes(std::span<const uint8_t> body) {
  Lut16 lut;
  ZB_TRY_VOID(read_lut_header(body, lut));
  // These two counts sit between the matrix and the tables, which is why the lut16 tables begin at
  // 44.
  lut.input_entries = ZB_TRY(icc_u16(body, 40));
  lut.output_entries = ZB_TRY(icc_u16(body, 42));
  // The product is widened first: at most 65535 x 255 values, which fits easily in 64 bits.
  const uint64_t input_count = uint64_t{lut.input_entries} * lut.input_channels;
  const uint64_t clut_count =
      ZB_TRY(clut_entry_count(lut.grid_points, lut.input_channels, lut.output_channels));
  const uint64_t output_count = uint64_t{lut.output_entries} * lut.output_channels;
  // The whole size is checked before any table is read or allocated.
  const uint64_t tables_size =
      ZB_TRY(icc_mul(ZB_TRY(icc_add(ZB_TRY(icc_add(input_count, clut_count)), output_count)), 2));
  ZB_TRY_VOID(icc_slice(body, kLut16TablesAt, tables_size));
  uint64_t at = kLut16TablesAt;
  // at advances in bytes, two per value. With 256 input entries and 3 channels that is 768 values
  // and 1536 bytes, so the CLUT starts at 44 + 1536 = 1580.
  lut.input_tables = ZB_TRY(icc_u16_array(body, at, input_count));
  at += 2 * input_count;
  lut.clut = ZB_TRY(icc_u16_array(body, at, clut_count));
  at += 2 * clut_count;
  lut.output_tables = ZB_TRY(icc_u16_array(body, at, output_count));
  return lut;
}

std::vector<std::span<const uint16_t>> Lut16::tables_by_channel(std::span<const uint16_t> tables,
                                                                size_t entries, size_t channels) {
  std::vector<std::span<const uint16_t>> slices;
  // Zero entries would give no slices anyway, and returning here also keeps the division below
  // from dividing by zero.
  if (entries == 0) return slices;
  for (size_t k = 0; k < channels; ++k) {
    // Checked by division first, so k * entries cannot overflow.
    if (k > tables.size() / entries) break;
    const size_t start = k * entries;
    // With 10 values and 4 entries, channel 2 starts at 8 and only 2 values remain, so it is
    // skipped. Channel 3 is past 10 / 4 = 2, so the loop stops.
    if (tables.size() - start < entries) continue;
    slices.push_back(tables.subspan(start, entries));
  }
  return slices;
}

CurveType Lut16::curve_type_from_table(std::span<const uint16_t> table) {
  // The curve holds its own copy of the values, so it does not depend on the lifetime of the
  // table's vector.
  return CurveType(MonotoneSampledCurve(std::vector<uint16_t>(table.begin(), table.end())));
}

std::vector<CurveType> Lut16::input_1d_curve_types() const {
  return curves_from_tables(input_tables, input_entries, input_channels);
}

std::vector<CurveType> Lut16::output_1d_curve_types() const {
  return curves_from_tables(output_tables, output_entries, output_channels);
}

Result<LutAToB> LutAToB::from_bytes(std::span<const uint8_t> body) {
  // Channel counts are at body bytes 0 and 1, and bytes 2 and 3 are reserved.
  const uint8_t inputs = ZB_TRY(icc_u8(body, 0));
  const uint8_t outputs = ZB_TRY(icc_u8(body, 1));
  if (inputs != 3 || outputs != 3) {
    return fail(errors::ICCProfileNotSupported{
        ICCProfileNotSupportedReason::Only3Input3OutputAToBSupported});
  }
  // The five element offsets are stored in the order B, matrix, M, CLUT, A. An offset of 0 means
  // the element is absent, and the matching member then stays empty.
  const uint32_t b_offset = ZB_TRY(icc_u32(body, 4));
  const uint32_t matrix_offset = ZB_TRY(icc_u32(body, 8));
  const uint32_t m_offset = ZB_TRY(icc_u32(body, 12));
  const uint32_t clut_offset = ZB_TRY(icc_u32(body, 16));
  const uint32_t a_offset = ZB_TRY(icc_u32(body, 20));

  LutAToB lut;
  if (b_offset != 0)
    lut.b_curves = ZB_TRY(read_curve_set(body, ZB_TRY(body_position(b_offset, body))));
  if (a_offset != 0)
    lut.a_curves = ZB_TRY(read_curve_set(body, ZB_TRY(body_position(a_offset, body))));
  if (m_offset != 0)
    lut.m_curves = ZB_TRY(read_curve_set(body, ZB_TRY(body_position(m_offset, body))));
  if (matrix_offset != 0) {
    lut.matrix = ZB_TRY(read_matrix_element(body, ZB_TRY(body_position(matrix_offset, body))));
  }
  if (clut_offset != 0) {
    lut.clut = ZB_TRY(read_clut_element(body, ZB_TRY(body_position(clut_offset, body))));
  }
  return lut;
}

std::optional<SquareMatrix3> LutAToB::transform_matrix() const {
  // The size is checked before indexing, so a matrix element with fewer than 9 values gives an
  // absent result rather than a read out of range.
  if (!matrix || matrix->values.size() < 9) return std::nullopt;
  SquareMatrix3 m;
  for (size_t k = 0; k < 9; ++k) m.entries[k] = s15_fixed16_to_float(matrix->values[k]);
  return m;
}

std::optional<std::array<float, 3>> LutAToB::transform_offset() const {
  // The offsets are e10 to e12, at indices 9 to 11, so 12 values are needed.
  if (!matrix || matrix->values.size() < 12) return std::nullopt;
  return std::array<float, 3>{s15_fixed16_to_float(matrix->values[9]),
                              s15_fixed16_to_float(matrix->values[10]),
                              s15_fixed16_to_float(matrix->values[11])};
}

Result<uint64_t> curve_total_size(std::span<const uint8_t> data) {
  if (data.size() < 4) return fail(errors::ICCProfileCorrupted{});
  if (signature_is(data, "para")) {
    // The para layout is: signature, 4 reserved bytes, a 16-bit function type at 8, 2 reserved
    // bytes, then 4-byte parameters from byte 12. A type with 3 parameters gives 12 + 12 = 24
    // bytes.
    const uint16_t function_type = ZB_TRY(icc_u16(data, 8));
    const size_t parameters = ParametricCurve::parameter_count(function_type);
    // A parameter count of 0 is how an unknown function type shows up; the type number is carried
    // in the error.
    if (parameters == 0) return fail(errors::ICCUnexpectedParametricCurveType{function_type});
    return 12 + 4 * uint64_t{parameters};
  }
  // The 32-bit count at byte 8 is followed by 2-byte entries. A count of 0 gives 12 bytes and a
  // count of 1 gives 14. Doing the sum in 64 bits keeps a large count from wrapping.
  if (signature_is(data, "curv")) return 12 + 2 * uint64_t{ZB_TRY(icc_u32(data, 8))};
  return fail(errors::ICCProfileUnexpectedType{});
}

Result<CurveType> new_curve(std::span<const uint8_t> data) {
  if (data.size() < 4) return fail(errors::ICCProfileCorrupted{});
  if (signature_is(data, "para")) {
    // The curve parsers receive the data after the signature and the 4 reserved bytes.
    return CurveType(ZB_TRY(ParametricCurve::from_bytes(ZB_TRY(icc_tail(data, 8)))));
  }
  if (signature_is(data, "curv")) {
    return CurveType(ZB_TRY(MonotoneSampledCurve::from_bytes(ZB_TRY(icc_tail(data, 8)))));
  }
  return fail(errors::ICCProfileUnexpectedType{});
}

}  // namespace zanbrel
