// The colour chunks a PNG image carries (iCCP, sRGB, gAMA, cHRM) and the profile they mean.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "color/src/color_profile.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Values as PNG stores them: gamma and chromaticities are times 100000.
struct PngColorInfo {
  std::optional<ICCProfile> icc_profile;
  std::optional<uint32_t> gamma;
  // White x, y, red x, y, green x, y, blue x, y.
  std::optional<std::array<uint32_t, 8>> chromaticities;
  // 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute colorimetric.
  std::optional<uint8_t> srgb_intent;

  // The embedded profile first; then cHRM with gAMA (when there is no sRGB chunk) as an RGB
  // space; PNG's sRGB otherwise.
  ColorProfile color_profile() const;

  // The chunks that describe pixels of `profile`: the ICC profile itself, or sRGB with
  // perceptual intent for PNG's sRGB and RGB spaces within 0.01 of it, or nothing at all for
  // unmanaged values. OkLab, XYZ and LMS fail with their CannotBeUsed errors; other RGB spaces
  // with InternalUnexpected.
  static Result<PngColorInfo> for_profile(ColorProfile profile);
};

}  // namespace zanbrel
