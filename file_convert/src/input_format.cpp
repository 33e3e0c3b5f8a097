/*
 * Tells image and video containers apart by signatures at fixed offsets in their first bytes, and
 * returns the decoder name the conversions pass to the tools. Checks run in a fixed order and the
 * first match wins; unmatched bytes yield nullopt, so the caller refuses them.
 */
#include "file_convert/src/input_format.hpp"

#include <algorithm>
#include <array>

namespace zanbrel::file_convert {

namespace {

// A head shorter than at + magic.size() never matches, so nothing is read past its end; a 10-byte
// head cannot match "WEBP" at offset 8.
bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view magic) {
  if (bytes.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// The major brand of an ISO base media file ("ftyp" box first), or empty.
std::string_view major_brand(std::span<const uint8_t> bytes) {
  // "ftyp" sits at offset 4, after the box size, and the brand is bytes 8 to 11, so 12 bytes are
  // needed.
  if (!starts_with(bytes, 4, "ftyp") || bytes.size() < 12) return {};
  return {reinterpret_cast<const char*>(bytes.data() + 8), 4};
}

constexpr std::array<std::string_view, 10> kHeifBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                          "heis", "hevm", "hevs", "mif1", "msf1"};

}  // namespace

std::optional<std::string_view> image_coder(std::span<const uint8_t> head) {
  if (starts_with(head, 0, "\x89PNG\r\n\x1a\n")) return "png";
  if (starts_with(head, 0, "\xff\xd8\xff")) return "jpeg";
  if (starts_with(head, 0, "GIF87a") || starts_with(head, 0, "GIF89a")) return "gif";
  // Requires at least the 14-byte BMP file header, so a short text beginning "BM" is refused.
  if (starts_with(head, 0, "BM") && head.size() >= 14) return "bmp";
  if (starts_with(head, 0, std::string_view("II*\0", 4)) ||
      starts_with(head, 0, std::string_view("MM\0*", 4)) ||
      starts_with(head, 0, std::string_view("II+\0", 4)) ||
      starts_with(head, 0, std::string_view("MM\0+", 4)))
    return "tiff";
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WEBP")) return "webp";
  const std::string_view brand = major_brand(head);
  // AVIF brands are checked before the HEIF list, whose "mif1" would otherwise not apply to them.
  if (brand == "avif" || brand == "avis") return "avif";
  if (std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end()) return "heic";
  return std::nullopt;
}

std::optional<std::string_view> video_demuxer(std::span<const uint8_t> head) {
  if (starts_with(head, 0, "\x1a\x45\xdf\xa3")) return "matroska";
  if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "AVI ")) return "avi";
  if (starts_with(head, 0, "GIF87a") || starts_with(head, 0, "GIF89a")) return "gif";
  // ISO base media and QuickTime: a file type box, or one of the boxes an older QuickTime file
  // opens with.
  for (std::string_view box : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
    if (starts_with(head, 4, box)) return "mov";
  return std::nullopt;
}

}  // namespace zanbrel::file_convert
