/*
 * Chooses the ICC profile for a decoded JPEG. It first checks whether profile bytes were given at
 * all, then parses them and asks describes() whether the profile's data colour space fits the
 * pixel colour type. Each refusal becomes a JPEG failure at stage icc_profile, with the image size
 * in the message.
 */
#include "image_recipe/src/jpeg/jpeg_profile.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "image_recipe/src/jpeg/jpeg_failure.hpp"

namespace zanbrel {
namespace {

// Ink profiles serve only CMYK pixels and CMYK pixels only them; a colour space ICC does not
// define counts as no ink.
bool describes(const ICCProfile& profile, ColorType pixels) {
  // A profile whose colour space cannot be read gives an error Result here. That leaves both flags
  // false, so such a profile serves grey and RGB pixels and is refused for CMYK pixels.
  const Result<ColorSpace> space = profile.data_color_space();
  const bool cmyk = space && *space == ColorSpace::Cmyk;
  const bool ink = cmyk || (space && *space == ColorSpace::Cmy);
  // For example, an RGB profile with RGB pixels gives cmyk and ink both false and returns true. A
  // CMY profile with CMYK pixels gives cmyk false and returns false.
  return pixels == ColorType::CMYK ? cmyk : !ink;
}

}  // namespace

Result<ICCProfile> jpeg_profile(std::optional<std::span<const uint8_t>> icc,
                                const JpegPixelFormat& format, uint32_t width, uint32_t height) {
  if (!icc) {
    if (format.color_type != ColorType::CMYK) return ICCProfile::s_rgb();
    return jpeg_failed(
        "icc_profile",
        fmt::format("CMYK JPEG is missing an embedded ICC profile (width={}, height={})", width,
                    height));
  }
  // The span is copied into an owned vector for the parser. A damaged profile's parse error is
  // passed on unchanged by ZB_TRY.
  ICCProfile profile =
      ZB_TRY(ICCProfile::from_bytes(std::vector<uint8_t>(icc->begin(), icc->end())));
  if (describes(profile, format.color_type)) return profile;
  return jpeg_failed("icc_profile",
                     fmt::format("embedded ICC profile is for {} colour, but the pixels are {} "
                                 "(width={}, height={})",
                                 profile.data_color_space_name(), format.name, width, height));
}

}  // namespace zanbrel
