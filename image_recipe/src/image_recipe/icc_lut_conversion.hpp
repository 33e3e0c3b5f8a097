// Conversion of device colours described only by an ICC profile's A2B0 lookup tables (CMYK
// profiles, and RGB profiles without colorant tags) into D50 XYZ: the tag's stages become
// conversion steps in the tag's processing order, ending with the XYZ label.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "color/src/icc/icc_lut.hpp"
#include "color/src/icc/icc_profile.hpp"
#include "image_recipe/src/image_recipe/color_conversion_step.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Stored table values in consecutive groups of three, each value divided by 255 (8-bit) or
// 65535 (16-bit) as f32; a trailing remainder of fewer than three values is ignored.
std::vector<ClutEntry> clut_samples(std::span<const uint8_t> values);
std::vector<ClutEntry> clut_samples(std::span<const uint16_t> values);

// lut16Type: four input curves (alpha holds the fourth device channel), the 4-D table into
// three outputs, three output curves, then the connection space decoded from its 16-bit
// encoding (XYZ scaled from u1Fixed15; legacy Lab rescaled and decoded), label XYZ. The tag's
// matrix and the connection-space illuminant are not used.
// InternalUnexpected for a table that is not 4 in / 3 out, curve counts other than 4 and 3, or
// a sample count other than g^4; ICCProfileNotSupported(ExpectedXYZPCS) for a connection space
// other than XYZ and Lab.
Result<ColorConversionChain> lut_16_conversion(ColorConversionChain chain, const Lut16& table,
                                               const ICCProfile& profile);

// lutAToBType: A curves, 3-D table, M curves, matrix, B curves, XYZ scaled from its u1Fixed15
// encoding (with Bradford adaptation when the connection-space illuminant is not D50, in the
// same step), label XYZ. Alpha passes through.
// ICCProfileNotSupported: ExpectedXYZPCS for a connection space other than XYZ,
// Only3Input3OutputAToBSupported for a curve stage of other than 0 or 3 curves,
// LutAToBTransformOffsetNotHandled for a non-zero (or NaN) matrix offset. InternalUnexpected
// for a table whose sample count is not g^3: the upload sizes its texture from g alone.
Result<ColorConversionChain> lut_a_to_b_conversion(ColorConversionChain chain, const LutAToB& table,
                                                   const ICCProfile& profile);

}  // namespace zanbrel
