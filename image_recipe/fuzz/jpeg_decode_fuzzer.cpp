// Fuzz driver: decodes arbitrary bytes as a JPEG (headers, embedded profile, EXIF orientation,
// scans; 8-bit DCT files, lossless ones of up to 16 bits and 12-bit DCT greyscale ones) and
// converts what decodes for upload; the EXIF reader also sees the whole input, so its offsets
// are tried without a JPEG around them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "image_recipe/fuzz/cpu_upload.hpp"
#include "image_recipe/src/jpeg/exif_orientation.hpp"
#include "image_recipe/src/jpeg/jpeg_decode.hpp"

namespace {

using zanbrel::fuzz::Bytes;

// The two bytes after each marker (segment lengths) and the start of each segment's data:
// frame sizes and component counts, table counts, and the EXIF and profile headers.
std::vector<size_t> hot_offsets(const Bytes& b) {
  std::vector<size_t> hot;
  for (size_t at = 0; at + 1 < b.size(); ++at) {
    if (b[at] != 0xFF || b[at + 1] == 0x00 || b[at + 1] == 0xFF) continue;
    for (size_t d = 2; d < 24 && at + d < b.size(); ++d) hot.push_back(at + d);
    if (hot.size() > 512) break;
  }
  return hot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto jpeg = zanbrel::decode_jpeg(std::span(data, size));
  if (jpeg) {
    zanbrel::fuzz::convert_for_upload(jpeg->samples);
    (void)jpeg->profile.color_profile_type();
  }
  (void)zanbrel::parse_exif_orientation(std::span(data, size));
  return 0;
}

const zanbrel::fuzz::MutationHints& zanbrel::fuzz::mutation_hints() {
  using namespace std::literals;
  static const MutationHints hints{
      .tokens = {"\xFF\xD8"sv, "\xFF\xD9"sv, "\xFF\xDA"sv, "\xFF\xC0"sv, "\xFF\xC1"sv, "\xFF\xC2"sv,
                 "\xFF\xC3"sv, "\xFF\xC4"sv, "\xFF\xDB"sv, "\xFF\xDD"sv, "\xFF\xD0"sv, "\xFF\xE1"sv,
                 "\xFF\xE2"sv, "Exif\0\0"sv, "II*\0"sv, "MM\0*"sv, "\x12\x01\x03\0"sv,
                 "\x01\x12\0\x03"sv, "ICC_PROFILE\0"sv},
      .hot_offsets = hot_offsets};
  return hints;
}
