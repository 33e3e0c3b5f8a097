// Decoding the JPEG files that libjpeg-turbo (2.1, which keeps every 8-bit DCT file) cannot read,
// through the IJG decoders that DCMTK builds for 8, 12 and 16 bits per sample: lossless files of
// precision 2 to 16, greyscale ("L8", "L16") or three-component up to 8 bits ("RGB24"), and
// greyscale 12-bit DCT files ("L16").
#pragma once

#include <cstdint>
#include <span>

#include "image_recipe/src/jpeg/jpeg_decode.hpp"
#include "image_recipe/src/jpeg/jpeg_headers.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// Samples scaled from the file's precision to the full range of their byte depth (the largest
// value of the precision becomes 255 or 65535), 16-bit ones big-endian. JPEGDecodeFailed at
// stage "read_info" for more than one component above 8 bits, a component count other than 1
// or 3, a precision the coding cannot have, an empty frame or headers that end before the first
// scan; at stage "decode" for damaged, cut-short, too short or oversized scans; at stage
// "icc_profile" for a profile that cannot describe the pixels; the ICC constructor's error for a
// bad embedded profile; `before_pixels`' error unchanged. `headers` are those scan_jpeg_headers
// found in `bytes`, with a frame.
Result<DecodedJpeg> decode_dcmtk_jpeg(std::span<const uint8_t> bytes, const JpegHeaders& headers,
                                      const JpegHeaderCheck& before_pixels);

}  // namespace zanbrel
