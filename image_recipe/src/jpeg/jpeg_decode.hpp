// Decoding JPEG files into raw samples with their colour profile and EXIF orientation.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "color/src/icc/icc_profile.hpp"
#include "image_recipe/src/pixel/decoded_samples.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

struct DecodedJpeg {
  // 8-bit samples: Grayscale (1 per pixel), RGB (3) or CMYK (4, ink amounts with 0 for no ink
  // whether or not the file stored them inverted, converted later through the profile); or, for
  // a greyscale file of more than 8 bits, 16-bit big-endian Grayscale samples. Samples of fewer
  // or more than 8 bits (lossless files) are scaled so that the largest value of the file's
  // precision is 255 or 65535.
  DecodedSamples samples;
  // The embedded profile, or the built-in sRGB profile when there is none.
  ICCProfile profile;
  // EXIF orientation 1 to 8; 1 without a usable one.
  uint8_t orientation{};
};

// What the headers say the decoded samples will be, known before any pixel is decoded.
struct JpegSampleLayout {
  uint32_t width{};
  uint32_t height{};
  ColorType color_type{};
  uint8_t bit_depth{};
};

// A caller's check of the sample layout, run once the headers are read and before the pixels
// are decoded: its error ends the decode unchanged, so that an image the caller cannot use costs
// no decoding.
using JpegHeaderCheck = std::function<Result<void>(const JpegSampleLayout&)>;

// JPEGDecodeFailed at stage "read_info" (headers unreadable: also any input that is not a
// JPEG; more than 8 bits per sample in a file that is not greyscale; hierarchical files, lossless
// arithmetic coding and arithmetic coding above 8 bits, refused from the headers), "decode" (pixel
// data unreadable or cut short, scans too short to fill the frame, more than kMaxDecodedImageBytes
// of samples, or memory running out) or "icc_profile" (CMYK without an embedded profile, or an
// embedded profile for other colours than the pixels have); the ICC constructor's error for a
// bad embedded profile; `before_pixels`' error unchanged.
Result<DecodedJpeg> decode_jpeg(std::span<const uint8_t> bytes,
                                const JpegHeaderCheck& before_pixels = {});

}  // namespace zanbrel
