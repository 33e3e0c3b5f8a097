/*
 * Converts an ICC profile's A2B lookup-table tags into steps on a ColorConversionChain that lead
 * to D50 XYZ. The chain comes in by value, gets each stage of the tag in processing order, and is
 * returned on success. Any failure returns an error, and the steps added so far are discarded with
 * the local copy. Table samples are normalised to 0..1 from 8- or 16-bit storage by clut_samples.
 * The table's size is checked against its grid point count before it joins the chain.
 */
#include "image_recipe/src/image_recipe/icc_lut_conversion.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "color/src/xyz.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/text_util.hpp"

namespace zanbrel {
namespace {

template <class T>
std::vector<ClutEntry> samples_of(std::span<const T> values, float scale) {
  std::vector<ClutEntry> out;
  out.reserve(values.size() / 3);
  // Writing the bound as i + 3 <= size, rather than i <= size - 3, avoids unsigned wraparound when
  // there are fewer than three values. For example, 7 values give entries at i = 0 and 3, and the
  // seventh value is dropped.
  for (size_t i = 0; i + 3 <= values.size(); i += 3) {
    out.push_back(
        {float(values[i]) / scale, float(values[i + 1]) / scale, float(values[i + 2]) / scale});
  }
  return out;
}

std::string quoted_description(const ICCProfile& profile) {
  auto description = profile.display_description();
  // Used only inside error messages, so a profile without a description still produces a readable
  // error.
  if (!description) return "<unknown>";
  return outside_text_quoted(*description);
}

Result<void> check_lut16_shape(const Lut16& table, const ICCProfile& profile) {
  if (table.input_channels == 4 && table.output_channels == 3) return {};
  return internal_error(
      fmt::format("Only 4 input / 3 output Lut16 conversions are supported (profile: {}, got {} "
                  "input / {} output channels, "
                  "{} clut grid points, {} clut values)",
                  quoted_description(profile), table.input_channels, table.output_channels,
                  table.grid_points, table.clut.size()));
}

std::shared_ptr<const Clut4ChannelTo3Channel> lut16_table(const Lut16& table,
                                                          std::vector<ClutEntry> samples) {
  // The count is read before the vector is moved into the record, so it is the real sample count
  // and never the size of a moved-from vector.
  const size_t count = samples.size();
  return std::make_shared<const Clut4ChannelTo3Channel>(
      Clut4ChannelTo3Channel{UniqueId::create(), std::move(samples), count, table.grid_points});
}

// A lutAToBType curve stage: absent or exactly three curves (identity on alpha).
Result<void> append_a_to_b_curves(ColorConversionChain& chain,
                                  const std::vector<CurveType>& curves) {
  // An absent stage is allowed and adds nothing to the chain.
  if (curves.empty()) return {};
  if (curves.size() != 3)
    return fail(errors::ICCProfileNotSupported{
        ICCProfileNotSupportedReason::Only3Input3OutputAToBSupported});
  chain.curves(std::array<CurveType, 3>{curves[0], curves[1], curves[2]}, true);
  return {};
}

Result<std::shared_ptr<const Clut>> a_to_b_table(const LutAToBClut& clut) {
  std::vector<ClutEntry> samples =
      std::visit([](const auto& values) { return clut_samples(std::span(values)); }, clut.entries);
  // Working in uint64_t keeps g³ from overflowing a narrower grid-point type. For example, g = 17
  // expects 4913 entries.
  const uint64_t g = clut.grid_points;
  if (samples.size() != g * g * g) {
    return internal_error(
        fmt::format("Expected {} entries for 3-channel CLUT, got {}", g * g * g, samples.size()));
  }
  return std::make_shared<const Clut>(Clut{UniqueId::create(),
                                           std::nullopt,
                                           clut.grid_points,
                                           std::move(samples),
                                           {0.0f, 0.0f, 0.0f},
                                           {1.0f, 1.0f, 1.0f}});
}

// The tables' last stage leaves the connection space in its 16-bit encoding read as
// value / 65535. XYZ is u1Fixed15 there, 1.0 being 0x8000.
constexpr float kXyzPerTableUnit = 65535.0f / 32768.0f;
// The Lab of lut16Type tables is the legacy encoding: L = 100 at 0xFF00, a = b = 0 at 0x8000.
// Scaled by 65535 / 65280 it becomes the full-range encoding the Lab decoding takes (L = 100 at
// 0xFFFF, a = value * 255 / 65535 - 128), as 65280 = 255 * 256.
constexpr float kFullRangeLabPerLegacyUnit = 65535.0f / 65280.0f;

SquareMatrix3 uniform_scale(float factor) {
  SquareMatrix3 m;
  for (size_t i = 0; i < 3; ++i) m(i, i) = factor;
  return m;
}

bool any_offset(const std::array<float, 3>& offsets) {
  // NaN counts as an offset: it cannot be shown to be zero.
  for (float o : offsets)
    if (!(o == 0.0f)) return true;
  return false;
}

}  // namespace

std::vector<ClutEntry> clut_samples(std::span<const uint8_t> values) {
  return samples_of(values, 255.0f);
}
std::vector<ClutEntry> clut_samples(std::span<const uint16_t> values) {
  return samples_of(values, 65535.0f);
}

Result<ColorConversionChain> lut_16_conversion(ColorConversionChain chain, const Lut16& table,
                                               const ICCProfile& profile) {
  // The shape is checked first, so the curve and table checks below can assume 4 inputs and 3
  // outputs.
  ZB_TRY_VOID(check_lut16_shape(table, profile));

  const std::vector<CurveType> inputs = table.input_1d_curve_types();
  if (inputs.size() != 4) return internal_error("Expected four Lut16 input curves");
  chain.curves(std::array<CurveType, 4>{inputs[0], inputs[1], inputs[2], inputs[3]}, true);

  // Only 16-bit storage is read here, while lutAToB tables may be 8- or 16-bit.
  std::vector<ClutEntry> samples = clut_samples(std::span<const uint16_t>(table.clut));
  const uint64_t g = table.grid_points;
  // The 4-D grid needs g⁴ entries. For example, g = 9 gives 6561 entries.
  if (samples.size() != g * g * g * g) {
    return internal_error(fmt::format("Expected {} entries for 4-channel CLUT, got {}",
                                      g * g * g * g, samples.size()));
  }
  chain.lookup_table(lut16_table(table, std::move(samples)));

  const std::vector<CurveType> outputs = table.output_1d_curve_types();
  if (outputs.size() != 3) return internal_error("Expected three Lut16 output curves");
  chain.curves(std::array<CurveType, 3>{outputs[0], outputs[1], outputs[2]}, true);

  const ColorSpace pcs = ZB_TRY(profile.profile_connection_color_space());
  // Worked example for Lab: legacy L = 100 is 0xFF00, which reads as 65280/65535. The scale maps
  // it to 65280/65280 = 1.0, the full-range 0xFFFF, before the Lab-to-XYZ step.
  if (pcs == ColorSpace::Lab) {
    chain.matrix(uniform_scale(kFullRangeLabPerLegacyUnit));
    chain.pcs_lab_to_xyz();
  } else if (pcs == ColorSpace::XYZ) {
    // Worked example for XYZ: 0x8000 reads as 32768/65535, and the scale turns it into 1.0.
    chain.matrix(uniform_scale(kXyzPerTableUnit));
  } else {
    return fail(errors::ICCProfileNotSupported{ICCProfileNotSupportedReason::ExpectedXYZPCS});
  }
  chain.label(ColorRepresentation::xyza());
  return chain;
}

Result<ColorConversionChain> lut_a_to_b_conversion(ColorConversionChain chain, const LutAToB& table,
                                                   const ICCProfile& profile) {
  // The connection space is checked before any step is added. Unlike lut16, Lab is refused here.
  const ColorSpace pcs = ZB_TRY(profile.profile_connection_color_space());
  if (pcs != ColorSpace::XYZ) {
    return fail(errors::ICCProfileNotSupported{ICCProfileNotSupportedReason::ExpectedXYZPCS});
  }
  ZB_TRY_VOID(append_a_to_b_curves(chain, table.a_curves));
  if (table.clut) chain.lookup_table(ZB_TRY(a_to_b_table(*table.clut)));
  ZB_TRY_VOID(append_a_to_b_curves(chain, table.m_curves));
  if (const auto matrix = table.transform_matrix()) chain.matrix(*matrix);
  // Negative zero compares equal to 0.0f, so a -0.0 offset counts as no offset and is accepted.
  if (const auto offsets = table.transform_offset(); offsets && any_offset(*offsets)) {
    return fail(errors::ICCProfileNotSupported{
        ICCProfileNotSupportedReason::LutAToBTransformOffsetNotHandled});
  }
  ZB_TRY_VOID(append_a_to_b_curves(chain, table.b_curves));

  const SquareMatrix3 xyz = uniform_scale(kXyzPerTableUnit);
  const XYZ illuminant = profile.pcs_illuminant();
  // With a PCS illuminant only the u1Fixed15 scale is applied. Otherwise the Bradford adaptation
  // to D50 and the scale are combined into a single matrix step.
  if (illuminant.is_illuminant_pcs()) {
    chain.matrix(xyz);
  } else {
    chain.matrix(ZB_TRY(XYZ::bradford(illuminant, D50_WHITE)) * xyz);
  }
  chain.label(ColorRepresentation::xyza());
  return chain;
}

}  // namespace zanbrel
