// Planning the conversion of a composition's values from one colour representation to another.
// Models meet at fixed hubs: RGB reaches XYZ through the profile's matrix (or an ICC profile's
// lookup tables), LMS is reached from XYZ and OkLab from LMS; XYZ is relative to D50. Planning
// computes no pixels: it appends steps that a render later fuses into GPU passes, or that run
// one colour on the CPU.
#pragma once

#include "image_recipe/src/image_recipe/color_conversion_step.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "kit/src/error.hpp"
#include "linalg/src/square_matrix.hpp"

namespace zanbrel {

// The published OkLab matrices: cube-rooted LMS to Lab, and back.
inline constexpr SquareMatrix3 M_LAB_FROM_LMS{{
    0.21045426f,
    0.7936178f,
    -0.004072047f,  //
    1.9779985f,
    -2.4285922f,
    0.4505937f,  //
    0.025904037f,
    0.78277177f,
    -0.80867577f,
}};
inline constexpr SquareMatrix3 M_LMS_FROM_LAB{{
    1.0f,
    0.39633778f,
    0.21580374f,  //
    0.99999994f,
    -0.10556134f,
    -0.06385417f,  //
    1.0f,
    -0.08948417f,
    -1.2914854f,
}};

// The chain extended so that its values are in the target's colour model and encoding. An RGB
// target's own profile is honoured; other targets get their model's fixed profile. Each step
// that changes the model is followed by a label, so every intermediate step reports its
// representation truthfully. Conversions already satisfied add nothing, except the one
// relabelling an RGB chain always receives.
// InternalUnexpected for a CMYK target ("Cannot convert to CMYK"), for an output profile
// without an XYZ-to-RGB matrix, for encoding into a profile without linearising curves, and for
// an ICC profile with colorant tags but no tone curves whose values must be linearised (it has
// no way to linear values); errors of the profile questions and of the lookup-table conversion
// pass through unchanged.
Result<ColorConversionChain> color_convert_if_needed(ColorConversionChain chain,
                                                     const ColorRepresentation& target);

// The same profile with Linear; a profile that cannot be linearised goes to the working sRGB
// profile with Linear. Unmanaged values are only relabelled.
Result<ColorConversionChain> convert_to_linear_if_needed(ColorConversionChain chain);
Result<ColorConversionChain> convert_to_premultiplied_alpha_if_needed(ColorConversionChain chain);
// To ColorRepresentation::xyza.
Result<ColorConversionChain> convert_to_xyz_if_needed(ColorConversionChain chain);
// To ColorRepresentation::lmsa.
Result<ColorConversionChain> convert_to_lms_if_needed(ColorConversionChain chain);
// To an RGB model: OkLab and XYZ land in the sRGB ICC profile with Linear.
Result<ColorConversionChain> convert_to_rgba_if_needed(ColorConversionChain chain);
// RGB or CMYK values to XYZ: through the profile's matrix after linearising, or through the
// ICC A2B0 lookup tables from the encoded values.
Result<ColorConversionChain> convert_cmyk_or_rgb_to_xyz(ColorConversionChain chain);
// Between RGB profiles: a relabel when the colours are effectively the same (or either side is
// unmanaged), else through XYZ.
Result<ColorConversionChain> color_convert_rgb_to_rgb(ColorConversionChain chain,
                                                      const ColorRepresentation& target);
// XYZ to the target's RGB profile with Linear.
Result<ColorConversionChain> convert_xyz_to_rgb(ColorConversionChain chain,
                                                const ColorRepresentation& target);

}  // namespace zanbrel
