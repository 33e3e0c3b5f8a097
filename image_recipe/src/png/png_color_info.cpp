// Choosing a colour profile from PNG colour chunks and back.
#include "image_recipe/src/png/png_color_info.hpp"

#include "kit/src/generated/error_variants.hpp"

namespace zanbrel {

// Each value is divided by 100000, so 31270 becomes 0.3127 and a gamma of 45455 becomes 0.45455.
// The white point pair from indices 0 and 1 is passed after red, green and blue.
ColorProfile PngColorInfo::color_profile() const {
  if (icc_profile) return ColorProfile(*icc_profile);
  // An sRGB chunk overrides cHRM and gAMA, which matter only when both are present.
  if (!srgb_intent && chromaticities && gamma) {
    auto v = [&](size_t i) { return float((*chromaticities)[i]) / 100000.0f; };
    return ColorProfile(RGBColorSpace{
        {v(2), v(3)}, {v(4), v(5)}, {v(6), v(7)}, {v(0), v(1)}, float(*gamma) / 100000.0f});
  }
  return ColorProfile(ColorProfile::PNGSRGB{});
}

// Each profile kind sets at most one field. An ICC profile fills icc_profile, and Unmanaged leaves
// every field empty.
Result<PngColorInfo> PngColorInfo::for_profile(ColorProfile profile) {
  PngColorInfo info;
  struct Visitor {
    PngColorInfo& info;
    Result<void> operator()(const RGBColorSpace& space) {
      if (!space.is_near(PNG_SRGB_COLOR_SPACE))
        return internal_error("Incomplete code, not expecting to a different srgb here.");
      // Intent 0 is perceptual.
      info.srgb_intent = 0;
      return {};
    }
    Result<void> operator()(const ICCProfile& icc) {
      info.icc_profile = icc;
      return {};
    }
    Result<void> operator()(const ColorProfile::PNGSRGB&) {
      info.srgb_intent = 0;
      return {};
    }
    Result<void> operator()(const ColorProfile::OkLab&) {
      return fail(errors::OkLabCannotBeUsed{});
    }
    Result<void> operator()(const ColorProfile::XYZ&) { return fail(errors::XYZCannotBeUsed{}); }
    Result<void> operator()(const ColorProfile::LMS&) { return fail(errors::LMSCannotBeUsed{}); }
    Result<void> operator()(const ColorProfile::Unmanaged&) { return {}; }
  };
  ZB_TRY_VOID(std::visit(Visitor{info}, profile.variant()));
  return info;
}

}  // namespace zanbrel
