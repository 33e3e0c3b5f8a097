// The failures both JPEG decoders (libjpeg's and DCMTK's) report, worded once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/src/error.hpp"

namespace zanbrel {

// JPEGDecodeFailed at `stage` ("read_info", "decode", "icc_profile").
std::unexpected<Error> jpeg_failed(std::string stage, std::string description);

// A pixel-decoding failure's description: what went wrong, then the image's size and pixel
// format, "{what} (width={}, height={}, pixel_format={})".
std::string jpeg_pixel_failure(std::string_view what, uint32_t width, uint32_t height,
                               std::string_view pixel_format);

// Why an image whose samples would exceed kMaxDecodedImageBytes is not decoded.
std::string jpeg_too_large();

}  // namespace zanbrel
