// The decoder named for bytes handed to a conversion, told from their first bytes: the accepted
// formats, and scripts, playlists and near misses that must name none.
#include "file_convert/src/input_format.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zanbrel::file_convert {
namespace {

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(InputFormat, FirstBytesNameTheDecoder) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view head;
    std::optional<std::string_view> image;
    std::optional<std::string_view> video;
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "png", std::nullopt},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, "jpeg", std::nullopt},
      {"GIF89a\x02\0\x02\0"sv, "gif", "gif"},
      {"GIF87a\x02\0\x02\0"sv, "gif", "gif"},
      {"BM\x9a\0\0\0\0\0\0\0\x8a\0\0\0"sv, "bmp", std::nullopt},
      {"II*\0\x08\0\0\0"sv, "tiff", std::nullopt},
      {"MM\0*\0\0\0\x08"sv, "tiff", std::nullopt},
      {"RIFF\x5c\0\0\0WEBPVP8 "sv, "webp", std::nullopt},
      {"\0\0\0\x1c"
       "ftypheic\0\0\0\0"sv,
       "heic", "mov"},
      {"\0\0\0\x1c"
       "ftypmif1\0\0\0\0"sv,
       "heic", "mov"},
      {"\0\0\0\x1c"
       "ftypavif\0\0\0\0"sv,
       "avif", "mov"},
      {"\0\0\0\x20"
       "ftypisom\0\0\x02\0"sv,
       std::nullopt, "mov"},
      {"\0\0\0\x14"
       "ftypqt  \0\0\0\0"sv,
       std::nullopt, "mov"},
      {"\0\0\0\x08wide\0\0\0\0mdat"sv, std::nullopt, "mov"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81"sv, std::nullopt, "matroska"},
      {"RIFF\0\0\0\0AVI LIST"sv, std::nullopt, "avi"},
      // Programs, playlists and lists of other files name no decoder.
      {"push graphic-context\nviewbox 0 0 4 4"sv, std::nullopt, std::nullopt},
      {"<?xml version=\"1.0\"?><svg"sv, std::nullopt, std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">"sv, std::nullopt, std::nullopt},
      {"<?xml version=\"1.0\"?><image>"sv, std::nullopt, std::nullopt},  // MSL
      {"#EXTM3U\n#EXT-X-TARGETDURATION:1"sv, std::nullopt, std::nullopt},
      {"ffconcat version 1.0\nfile a.mp4"sv, std::nullopt, std::nullopt},
      {"P6\n2 2\n255\n"sv, std::nullopt, std::nullopt},
      {"RIFF\0\0\0\0WAVEfmt "sv, std::nullopt, std::nullopt},
      // Too short to be what it starts like.
      {"BM"sv, std::nullopt, std::nullopt},
      {"\x89PNG"sv, std::nullopt, std::nullopt},
      {"\0\0\0\x1c"
       "ftyp"sv,
       std::nullopt, "mov"},
      {""sv, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.head.substr(0, 12)));
    EXPECT_EQ(image_coder(as_bytes(c.head)), c.image);
    EXPECT_EQ(video_demuxer(as_bytes(c.head)), c.video);
  }
}

}  // namespace
}  // namespace zanbrel::file_convert
