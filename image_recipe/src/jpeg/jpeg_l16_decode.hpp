// Decoding JPEG files whose samples have more than 8 bits: greyscale only ("L16"), lossless
// (precision 2 to 16) or DCT-coded at 12 bits, through the IJG decoders that DCMTK builds for 12
// and 16 bits per sample. libjpeg-turbo keeps every file of 8 bits or fewer.
#pragma once

#include <cstdint>
#include <span>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/jpeg/jpeg_headers.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Samples scaled from the file's precision to the full 16-bit range (its largest value becomes
// 65535), big-endian, as Grayscale with bit depth 16. JPEGDecodeFailed at stage "read_info" for
// more than one component, a precision the coding cannot have, an empty frame or headers that
// end before the first scan, and at stage "decode" for damaged, cut-short or oversized scans;
// the ICC constructor's error for a bad embedded profile. `headers` are those scan_jpeg_headers
// found in `bytes`, with a frame.
Result<DecodedJpeg> decode_l16_jpeg(std::span<const uint8_t> bytes, const JpegHeaders& headers);

}  // namespace zanbrel
