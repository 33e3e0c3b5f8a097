// The ICC profile of a PNG iCCP chunk, read here rather than by libpng, which drops a profile
// whose colour space differs from the pixels' (an RGB profile on a grey image) without saying
// why; the decoder judges the pairing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "color/src/icc/icc_profile.hpp"
#include "kit/src/error.hpp"

namespace zanbrel {

// libpng's own bound on a decompressed chunk: a few kilobytes of deflate cannot make a profile
// of gigabytes.
inline constexpr size_t kMaxPngProfileBytes = 8'000'000;

// `data`: the chunk data, a keyword of 1 to 79 bytes, a NUL, compression method 0 and a zlib
// stream. ICCProfileCorrupted when any of these is missing or wrong, when the stream is damaged,
// ends early or inflates past kMaxPngProfileBytes, or when the profile's length field or tag
// count does not agree with its size; else the ICC constructor's checks.
Result<ICCProfile> read_iccp_profile(std::span<const uint8_t> data);

}  // namespace zanbrel
