// The colour profile of a decoded JPEG: the embedded one when it can describe the pixels, the
// built-in sRGB profile when there is none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "color/src/icc/icc_profile.hpp"
#include "image_recipe/src/jpeg/jpeg_pixel_format.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// `icc` is the embedded profile's bytes, absent when the file has none. The ICC constructor's
// error for a damaged profile; JPEGDecodeFailed at stage "icc_profile" for CMYK pixels without a
// profile and for a profile whose data colour space cannot describe the pixels: ink (CMYK or CMY)
// for grey or RGB pixels, anything but CMYK for CMYK pixels. Grey and RGB profiles serve both
// grey and RGB pixels, as files in the wild pair them either way.
Result<ICCProfile> jpeg_profile(std::optional<std::span<const uint8_t>> icc,
                                const JpegPixelFormat& format, uint32_t width, uint32_t height);

}  // namespace zanbrel
