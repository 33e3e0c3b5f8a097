// Decoding PNG files into raw samples and the colour chunks that give them meaning.
#pragma once

#include <span>
#include <string>

#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "image_recipe/src/png/png_color_info.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

struct DecodedPng {
  DecodedSamples samples;
  PngColorInfo color;
};

// Samples exactly as stored (palettes unexpanded, transparency not applied), interlaced files
// deinterlaced. Errors: "Could not read PNG info" (InternalUnexpected) when the signature,
// IHDR or a chunk before the image data is unreadable; "PNGs with frames are not yet
// supported" when an fcTL precedes the first IDAT; the ICC constructor's error for a bad
// embedded profile; PngCannotLoadData for unreadable image data, a palette index past the
// palette's entries, or an image larger than kMaxDecodedImageBytes.
Result<DecodedPng> decode_png(std::span<const uint8_t> bytes);

// The same for a file; FileOpenFailed when it cannot be opened or read.
Result<DecodedPng> decode_png_file(const std::string& path);

}  // namespace zanbrel
