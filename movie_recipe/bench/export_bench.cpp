// MP4 export speed: 120 frames at 512x512 from a per-frame sub-graph, exported with ffmpeg,
// beside ffmpeg alone encoding the same raw frames from a file. Prints frames per second.
//
//   build/movie_recipe/movie_recipe_export_bench
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "graph/src/definition/manifest.hpp"
#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"

namespace zanbrel {
namespace {

// 512 pixels per side, 24 frames per second and 120 frames in all, which is 5 seconds of movie.
constexpr uint32_t kSide = 512;
constexpr int32_t kRate = 24;
constexpr uint32_t kFrames = 120;

using Clock = std::chrono::steady_clock;

// Measures on steady_clock, so changes to the wall clock cannot distort the timings.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 512x512 gradient whose brightness follows the time, as a sequence of 120 frames at 24 fps.
Result<MovieRecipe> animation(const Context& context) {
  PixelRows<PixelRGBAU8> rows(kSide, std::vector<PixelRGBAU8>(kSide));
  // The largest values are x/2 = 255 and (x + y)/4 = 1022/4 = 255, so every channel fits in a byte
  // without wrapping.
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      rows[y][x] = PixelRGBAU8{{uint8_t(x / 2), uint8_t(y / 2), uint8_t((x + y) / 4), 255}};
  std::vector<uint8_t> png;
  // The gradient is encoded as PNG bytes so the graph can decode it as an image constant.
  ZB_TRY(write_png(png, PngColorInfo{}, ZB_TRY(CPUTexture::make(std::move(rows)))));
  const Graph time = Graph::input(Manifest::type_definition_float());
  const Graph picture = Graph::composition_from_image(
      Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(std::move(png)))));
  const Graph frame = Graph::composition_brightness_adjust(
      picture, Graph::float_multiply(time, Graph::float_constant(0.1f)));
  const Graph sequence =
      Graph::sequence_graph(Graph::float_constant(float(kFrames) / float(kRate)), time, frame);
  Type value = ZB_TRY(Graph::execute_blocking(sequence, context, Handle::create()));
  // Fails if the graph's value is not a sequence.
  SequenceValue movie = ZB_TRY(value.as<TypeKind::Sequence>());
  return *movie.recipe;
}

int run() {
  auto made = block_on(Context::create(context::current_dir_root_path()));
  if (!made) {
    fmt::print(stderr, "no context: {}\n", made.error().message());
    return 1;
  }
  const Context context = std::move(*made);
  Result<MovieRecipe> movie = animation(context);
  if (!movie) {
    fmt::print(stderr, "no animation: {}\n", movie.error().message());
    return 1;
  }
  // The progress lines would dominate the terminal; the figures follow them.
  const auto folder = std::filesystem::temp_directory_path() / "zanbrel_export_bench";
  std::filesystem::create_directories(folder);

  // The same frames as raw RGBA in a file, through a stand-in encoder that stores its input.
  const auto recorder = folder / "record.sh";
  // The script loops to its last argument (the output path) and copies its stdin there. The
  // exporter's piped frames are stored raw, so this timing covers rendering and packing without
  // any encoding.
  std::ofstream(recorder) << "#!/bin/sh\nfor last; do :; done; cat > \"$last\"\n";
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  auto start = Clock::now();
  auto raw = block_on(export_mp4_to_file(*movie, context, kRate, nullptr, {recorder.string()}));
  const double render_seconds = seconds_since(start);
  if (!raw) {
    fmt::print(stderr, "raw export failed: {}\n", raw.error().message());
    return 1;
  }
  const auto raw_file = folder / "frames.rgba";
  // The raw frames are kept under a fixed name as the input for the ffmpeg-alone run.
  std::filesystem::rename(*raw, raw_file);

  start = Clock::now();
  // Default encoder settings, so this run includes real ffmpeg encoding.
  auto exported = block_on(export_mp4_to_file(*movie, context, kRate, nullptr));
  const double export_seconds = seconds_since(start);
  if (!exported) {
    fmt::print(stderr, "export failed: {}\n", exported.error().message());
    return 1;
  }
  // Only the time matters, so the MP4 is deleted.
  std::filesystem::remove(*exported);

  ProcessOptions alone;
  // Tells ffmpeg the input is headerless 512x512 RGBA at 24 fps, then encodes it with libx264 as
  // yuv420p. -y overwrites any existing output.
  alone.argv = {"ffmpeg",
                "-v",
                "error",
                "-f",
                "rawvideo",
                "-vcodec",
                "rawvideo",
                "-s",
                fmt::format("{}x{}", kSide, kSide),
                "-r",
                fmt::format("{}", kRate),
                "-pix_fmt",
                "rgba",
                "-i",
                raw_file.string(),
                "-c:v",
                "libx264",
                "-pix_fmt",
                "yuv420p",
                "-y",
                (folder / "alone.mp4").string()};
  start = Clock::now();
  auto encoded = block_on(run_process(std::move(alone)));
  const double encoder_seconds = seconds_since(start);
  // Fails both when the process cannot start and when it exits with a non-zero status.
  if (!encoded || !encoded->status.success()) {
    fmt::print(stderr, "ffmpeg alone failed\n");
    return 1;
  }
  // The scratch folder is removed before the figures are printed.
  std::filesystem::remove_all(folder);

  fmt::print("\n{} frames at {}x{}:\n", kFrames, kSide, kSide);
  // Frames per second is 120 divided by the elapsed seconds; for example, 4 s gives 30.0 frames/s.
  fmt::print("  render, read back and pack (no encoder): {:7.2f} s  {:7.1f} frames/s\n",
             render_seconds, kFrames / render_seconds);
  fmt::print("  engine export to MP4 (render + ffmpeg):  {:7.2f} s  {:7.1f} frames/s\n",
             export_seconds, kFrames / export_seconds);
  fmt::print("  ffmpeg alone from the raw frame file:    {:7.2f} s  {:7.1f} frames/s\n",
             encoder_seconds, kFrames / encoder_seconds);
  // A ratio above 1 means the full export takes longer than ffmpeg alone on frames already stored.
  fmt::print("  export time / encoder-alone time: {:.2f}\n", export_seconds / encoder_seconds);
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() { return zanbrel::run(); }
