// Which decoder may read bytes handed to a conversion, told from their first bytes alone.
//
// The tools would otherwise pick a decoder themselves, from the file name or by guessing, and
// both read formats that are programs or references to other files (ImageMagick's MVG, MSL and
// SVG, ffmpeg's playlists and concatenation lists). The conversions name the decoder this file
// finds, and refuse bytes it does not recognise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zanbrel::file_convert {

// The ImageMagick coder that reads the image ("png", "jpeg", "gif", "bmp", "tiff", "webp",
// "heic", "avif"), or nothing for anything else.
std::optional<std::string_view> image_coder(std::span<const uint8_t> head);

// The ffmpeg demuxer that reads the video ("mov" for MP4 and QuickTime, "matroska" for Matroska
// and WebM, "avi", "gif"), or nothing for anything else.
std::optional<std::string_view> video_demuxer(std::span<const uint8_t> head);

// How many leading bytes the two functions look at.
inline constexpr size_t kFormatHeadBytes = 16;

// The formats each accepts, for messages.
inline constexpr std::string_view kImageFormatsText = "PNG, JPEG, GIF, BMP, TIFF, WebP or HEIC";
inline constexpr std::string_view kVideoFormatsText = "MP4, QuickTime, Matroska, WebM, AVI or GIF";

}  // namespace zanbrel::file_convert
