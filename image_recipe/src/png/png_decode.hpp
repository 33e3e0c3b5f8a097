// Decoding PNG files into raw samples and the colour chunks that give them meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Asked once the header is read and before any image data is inflated, with the image's size
// and layout; its error ends the decode. Lets a caller refuse an image it could not use before
// its pixels cost anything.
using PngHeaderCheck =
    std::function<Result<void>(uint32_t width, uint32_t height, ColorType, uint8_t bit_depth)>;

// Samples exactly as stored (palettes unexpanded, transparency not applied), interlaced files
// deinterlaced. Errors: "Could not read PNG info" (InternalUnexpected) when the signature,
// IHDR or a chunk before the image data is unreadable; "PNGs with frames are not yet
// supported" when an fcTL precedes the first IDAT; read_iccp_profile's error for a damaged
// embedded profile (ICCProfileCorrupted for a chunk whose CRC does not match), and
// UnsupportedColorFormat naming both the profile's colour space and the pixels for a profile
// that is neither grey nor RGB; the error of `before_pixels`; PngCannotLoadData for unreadable
// image data, a palette index past the palette's entries, an image larger than
// kMaxDecodedImageBytes, or IDAT chunks too short to inflate to the whole image (judged from
// their lengths, before anything is inflated or the image's buffer is made);
// out_of_memory_for_image when an allocation fails.
Result<DecodedPng> decode_png(std::span<const uint8_t> bytes,
                              const PngHeaderCheck& before_pixels = {});

// The largest PNG file read from disk; its decoded image has its own limit.
inline constexpr size_t kMaxPngFileBytes = size_t{1} << 30;
// The pieces a PNG file is read in.
inline constexpr size_t kPngFileBufferBytes = 8192;

// The same for the file at `path`, opened read-only as given and read in pieces of
// kPngFileBufferBytes. FileOpenFailed when it cannot be opened or is no regular file (a FIFO or
// device is refused without waiting on it); IoFailed "PATH is larger than the limit of N bytes"
// past kMaxPngFileBytes, or with the system's text when a read fails.
Result<DecodedPng> decode_png_file(const std::string& path,
                                   const PngHeaderCheck& before_pixels = {});

}  // namespace zanbrel
