// The three ICC lookup-table tag types an A2B0 tag may hold (mft1, mft2, mAB), parsed into plain
// records for the colour-conversion code; nothing here evaluates a table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "color/src/icc/s15_fixed16_array.hpp"
#include "curve/src/curve_type.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// lut8Type: one-byte tables. All parsers take the tag body, the tag data from byte 8 on.
struct Lut8 {
  uint8_t input_channels = 0;
  uint8_t output_channels = 0;
  uint8_t grid_points = 0;
  // e1 to e9, row by row, raw s15Fixed16 values.
  std::array<int32_t, 9> matrix{};
  // input_channels tables of 256 entries, one after the other.
  std::vector<uint8_t> input_tables;
  // grid_points^input_channels x output_channels entries.
  std::vector<uint8_t> clut;
  // output_channels tables of 256 entries.
  std::vector<uint8_t> output_tables;

  // ICCProfileCorrupted when the body is shorter than its header or its tables.
  static Result<Lut8> from_bytes(std::span<const uint8_t> body);
};

// lut16Type: 16-bit tables with their own entry counts.
struct Lut16 {
  uint8_t input_channels = 0;
  uint8_t output_channels = 0;
  uint8_t grid_points = 0;
  std::array<int32_t, 9> matrix{};
  uint16_t input_entries = 0;
  uint16_t output_entries = 0;
  // input_entries x input_channels values, channel after channel.
  std::vector<uint16_t> input_tables;
  std::vector<uint16_t> clut;
  // output_entries x output_channels values, channel after channel.
  std::vector<uint16_t> output_tables;

  // ICCProfileCorrupted when the body is shorter than its header or its tables.
  static Result<Lut16> from_bytes(std::span<const uint8_t> body);

  // One sampled curve per input channel; empty when input_entries is 0.
  std::vector<CurveType> input_1d_curve_types() const;
  // One sampled curve per output channel; empty when output_entries is 0.
  std::vector<CurveType> output_1d_curve_types() const;

  // The slice of `tables` for each of `channels` channels of `entries` values; a channel whose
  // slice does not fit is left out.
  static std::vector<std::span<const uint16_t>> tables_by_channel(std::span<const uint16_t> tables,
                                                                  size_t entries, size_t channels);
  static CurveType curve_type_from_table(std::span<const uint16_t> table);
};

// The colour lookup table of an mAB tag: grid_points^3 grid points of three output values each.
struct LutAToBClut {
  uint8_t grid_points = 0;
  // One-byte or 16-bit entries, the three outputs of each grid point together.
  std::variant<std::vector<uint8_t>, std::vector<uint16_t>> entries;
};

// lutAToBType with three inputs and three outputs: A curves, CLUT, M curves, matrix, B curves.
struct LutAToB {
  // Each curve list is empty when the tag has no such element, else it holds three curves.
  std::vector<CurveType> b_curves;
  // 12 raw values: e1 to e9 the matrix row by row, e10 to e12 the offsets.
  std::optional<S15Fixed16Array> matrix;
  std::vector<CurveType> m_curves;
  std::optional<LutAToBClut> clut;
  std::vector<CurveType> a_curves;

  static Result<LutAToB> from_bytes(std::span<const uint8_t> body);

  // e1..e9 as a row-major 3x3 matrix; absent without a matrix element.
  std::optional<SquareMatrix3> transform_matrix() const;
  // e10..e12; absent without a matrix element.
  std::optional<std::array<float, 3>> transform_offset() const;
};

// What a profile's A2B0 tag gives.
using LutAToBData = std::variant<LutAToB, Lut8, Lut16>;

// The size in bytes of the curv or para element at the start of `data` (its padding excluded).
Result<uint64_t> curve_total_size(std::span<const uint8_t> data);
// The curve of the curv or para element at the start of `data`.
Result<CurveType> new_curve(std::span<const uint8_t> data);

}  // namespace zanbrel
