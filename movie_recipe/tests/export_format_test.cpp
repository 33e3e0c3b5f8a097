// What the exporters compute without the GPU: the frame schedule and its refusals, the packing
// of one frame, progress lines, the command lines of the encoder and the palette runs, and the
// read-back of an exported file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "movie_recipe/src/export/gif.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "test_support/cpu/temporary_folder.hpp"

namespace zanbrel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// check_frame_schedule accepts a zero duration and a rate of 1; each refused pair has a NaN,
// infinite or negative duration or a rate at or below zero, any of which could leave a frame loop
// without an end, and the rate refusal quotes the rate given.
TEST(FrameSchedule, RefusesLoopsThatWouldNotEnd) {
  EXPECT_TRUE(check_frame_schedule(0, 24));
  EXPECT_TRUE(check_frame_schedule(2.5f, 1));
  const std::vector<std::pair<float, int32_t>> refused = {{kNaN, 10},  {kInf, 10}, {-kInf, 10},
                                                          {-0.5f, 10}, {1, 0},     {1, -24}};
  for (const auto& [duration, rate] : refused) {
    EXPECT_FALSE(check_frame_schedule(duration, rate)) << duration << " at " << rate;
  }
  EXPECT_EQ(check_frame_schedule(1, 0).error().message(),
            "Invalid input: frame rate must be greater than zero, got 0");
}

TEST(FrameSchedule, TimesAreDividedNotAccumulated) {
  EXPECT_EQ(frame_time(10, 10), 1.0f);
  EXPECT_EQ(frame_time(7, 30), 7.0f / 30.0f);
  EXPECT_EQ(frame_time(0, 24), 0.0f);
}

// A component becomes c * 255 rounded with halves away from zero, clamped to 0..255: 0.5 gives
// 127.5 and so 128, 0.2 gives 51, 1.7 and infinity clamp to 255, and NaN packs as 0.
TEST(FramePacking, ComponentsRoundHalfAwayAndClamp) {
  const std::vector<std::pair<float, uint8_t>> cases = {
      {0.5f, 128}, {1.0f, 255}, {1.7f, 255}, {-0.2f, 0}, {kNaN, 0}, {0.2f, 51}, {kInf, 255}};
  for (const auto& [component, byte] : cases) EXPECT_EQ(component_to_byte(component), byte);

  auto floats = *CPUTexture::make(PixelRows<PixelRGBAF32>{
      {PixelRGBAF32{{0.5f, 1.5f, -1.0f, 1.0f}}, PixelRGBAF32{{0, 0, 0, 0}}},
      {PixelRGBAF32{{1, 1, 1, 1}}, PixelRGBAF32{{kNaN, 0.2f, 0.0f, 0.5f}}}});
  // Bytes come out row by row in RGBA order: the first pixel {0.5, 1.5, -1, 1} packs as 128, 255,
  // 0, 255, and the NaN red of the last as 0.
  EXPECT_EQ(cpu_texture_to_rgba8(floats), (std::vector<uint8_t>{128, 255, 0, 255, 0, 0, 0, 0, 255,
                                                                255, 255, 255, 0, 51, 0, 128}));
  // Half-float pixels pack by the same rule; 0.2 stored as a half still comes out 51 and an
  // infinite alpha 255.
  auto halves =
      *CPUTexture::make(PixelRows<PixelRGBAF16>{{PixelRGBAF16::from_rgba({0.5f, 1.5f, -1.0f, 0.2f}),
                                                 PixelRGBAF16::from_rgba({kNaN, 1, 0, kInf})}});
  EXPECT_EQ(cpu_texture_to_rgba8(halves), (std::vector<uint8_t>{128, 255, 0, 51, 0, 255, 0, 255}));
  // 8-bit pixels pass through unchanged.
  auto bytes = *CPUTexture::make(PixelRows<PixelRGBAU8>{{PixelRGBAU8{{1, 2, 3, 4}}}});
  EXPECT_EQ(cpu_texture_to_rgba8(bytes), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// encoder_frame_size rounds each odd side up to the next even one and keeps even sides: 255 by 255
// becomes 256 by 256, 7 by 4 becomes 8 by 4.
TEST(FramePacking, OddSidesGrowByRepeatingTheEdge) {
  const std::vector<std::pair<FrameSize, FrameSize>> sides = {
      {{255, 255}, {256, 256}}, {{7, 4}, {8, 4}}, {{6, 5}, {6, 6}}, {{1, 1}, {2, 2}}};
  for (const auto& [frame, encoded] : sides) EXPECT_EQ(encoder_frame_size(frame), encoded);

  // 3x1 becomes 4x2: the last pixel repeats to the right, then the whole row below.
  auto odd = *CPUTexture::make(PixelRows<PixelRGBAF32>{
      {PixelRGBAF32{{1, 0, 0, 1}}, PixelRGBAF32{{0, 1, 0, 1}}, PixelRGBAF32{{0, 0, 1, 0.2f}}}});
  // The blue pixel with alpha 0.2 (bytes 0, 0, 255, 51) appears twice, as the third pixel and as
  // its repeat in the added fourth column.
  const std::vector<uint8_t> row = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 51, 0, 0, 255, 51};
  std::vector<uint8_t> two_rows = row;
  two_rows.insert(two_rows.end(), row.begin(), row.end());
  EXPECT_EQ(cpu_texture_to_encoder_rgba8(odd), two_rows);
  // Even sides are packed as they are.
  auto even = *CPUTexture::make(
      PixelRows<PixelRGBAU8>{{PixelRGBAU8{{1, 2, 3, 4}}, PixelRGBAU8{{5, 6, 7, 8}}},
                             {PixelRGBAU8{{9, 10, 11, 12}}, PixelRGBAU8{{13, 14, 15, 16}}}});
  EXPECT_EQ(cpu_texture_to_encoder_rgba8(even), cpu_texture_to_rgba8(even));
}

// The percentage is done over total with one decimal, so 1 of 3 gives 33.3%; a zero total reads as
// 100%, and done above total is capped at 100%.
TEST(FrameProgress, Lines) {
  EXPECT_EQ(frame_progress_line("MP4", 12, 1, 2), "MP4 export frame 12: 50.0% done\n");
  EXPECT_EQ(frame_progress_line("MP4", 0, 0, 0), "MP4 export frame 0: 100.0% done\n");
  EXPECT_EQ(frame_progress_line("MP4", 3, 5, 2), "MP4 export frame 3: 100.0% done\n");
  EXPECT_EQ(frame_progress_line("MP4", 1, 1, 3), "MP4 export frame 1: 33.3% done\n");
  EXPECT_EQ(frame_progress_line("GIF", 2, 1, 4), "GIF export frame 2: 25.0% done\n");
}

// The encoder reads raw RGBA frames of the given size and rate from standard input and writes
// H.264 in yuv420p, overwriting the output; the palette runs take a frame size, but their expected
// vectors carry none of it.
TEST(EncoderCommands, ArgumentVectors) {
  // A path that is not UTF-8 reaches the encoder byte for byte.
  const std::filesystem::path output = std::string("/scratch/\xff\xfe.mp4");
  EXPECT_EQ(mp4_encoder_arguments(640, 360, 24, output),
            (std::vector<std::string>{"-f", "rawvideo", "-vcodec", "rawvideo", "-s", "640x360",
                                      "-r", "24", "-pix_fmt", "rgba", "-i", "pipe:0", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", "-y",
                                      std::string("/scratch/\xff\xfe.mp4")}));
  EXPECT_EQ(palette_generation_arguments("/s/v.mp4", "/s/p.png", {640, 360}),
            (std::vector<std::string>{"-y", "-i", "/s/v.mp4", "-vf", "palettegen", "/s/p.png"}));
  EXPECT_EQ(palette_use_arguments("/s/v.mp4", "/s/p.png", "/s/a.gif", {640, 360}),
            (std::vector<std::string>{"-y", "-i", "/s/v.mp4", "-i", "/s/p.png", "-lavfi",
                                      "paletteuse", "-loop", "0", "/s/a.gif"}));
}

// Arguments are joined with spaces unquoted, so "a b.mp4" shows bare; an error output that is only
// whitespace adds no stderr section, while other output follows under its own heading.
TEST(EncoderCommands, PaletteFailureText) {
  const std::vector<std::string> args = {"-y", "-i", "a b.mp4"};
  EXPECT_EQ(ffmpeg_failure_text("palettegen", args, "exit status: 1", " \n"),
            "ffmpeg palettegen command failed with status exit status: 1: ffmpeg -y -i a b.mp4\n");
  EXPECT_EQ(
      ffmpeg_failure_text("paletteuse", args, "signal: 9 (SIGKILL)", "bad\n"),
      "ffmpeg paletteuse command failed with status signal: 9 (SIGKILL): ffmpeg -y -i a b.mp4\n"
      "ffmpeg paletteuse stderr:\nbad\n\n");
}

// read_and_remove returns a file's bytes and deletes the file both when it is read and when it is
// refused.
TEST(ExportedVideos, AreReadBackUpToTheirCapAndRemovedEitherWay) {
  TemporaryFolder folder;
  const std::filesystem::path small = folder.path() / "small.mp4";
  std::ofstream(small) << "video";
  EXPECT_EQ(read_and_remove(small), (std::vector<uint8_t>{'v', 'i', 'd', 'e', 'o'}));
  EXPECT_FALSE(std::filesystem::exists(small));
  // A sparse file one byte over the cap is refused by its size, unread.
  const std::filesystem::path huge = folder.path() / "huge.mp4";
  std::ofstream{huge};
  std::filesystem::resize_file(huge, kMaxExportedVideoBytes + 1);
  Result<std::vector<uint8_t>> refused = read_and_remove(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "IO error: " + huge.string() + " is larger than the limit of 4294967296 bytes");
  EXPECT_FALSE(std::filesystem::exists(huge));
}

}  // namespace
}  // namespace zanbrel
