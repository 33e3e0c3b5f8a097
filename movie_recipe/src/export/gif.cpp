/*
 * Exports a movie recipe as a GIF in three stages. encode_video writes an intermediate video to a
 * scratch file. An ffmpeg palettegen run derives a palette image from that video, and a paletteuse
 * run maps the video onto the palette to make a GIF, whose bytes are returned. Both ffmpeg runs go
 * through run_palette_step, which uses the settings' encoder path, the stall limit and the
 * context's cancellation token. When the encoded video's size differs from the requested frame,
 * both runs crop it back first, and scratch files are removed whether the export succeeds or
 * fails.
 */
#include "movie_recipe/src/export/gif.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/tool_status.hpp"
#include "network/src/tool_text_shown.hpp"

namespace zanbrel {

namespace {

// One palette run; FfmpegCommandFailed after printing what went wrong, or Cancelled, silently,
// once the export's execution was given up (the run is then stopped at once).
Task<Result<void>> run_palette_step(std::string_view label, std::vector<std::string> arguments,
                                    const EncoderSettings& settings, std::stop_token cancel) {
  // argv is the configured encoder binary followed by the step's arguments.
  ProcessOptions options;
  options.argv.push_back(settings.encoder);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  RunLimits limits;
  // No overall time limit applies, so long GIFs are not cut off; only a stall ends the run.
  limits.time_limit = std::nullopt;
  limits.stall_limit = settings.stall_limit;
  limits.cancel = cancel;
  auto running = run_process(std::move(options), {}, limits);
  Result<RunOutput> output = co_await std::move(running);
  // Checked before the output is examined, so a run that died because it was stopped reports
  // Cancelled, not a command failure.
  if (cancel.stop_requested()) co_return fail(errors::Cancelled{});
  if (!output) {
    fmt::print(stderr, "Failed to run ffmpeg {} command: {}\n", label,
               tool_start_failure_text(output.error()));
    co_return fail(errors::FfmpegCommandFailed{});
  }
  if (!output->status.success()) {
    const std::string status = tool_status_text(output->status, settings.stall_limit);
    std::fputs(
        ffmpeg_failure_text(label, arguments, status, to_utf8_lossy(output->err.bytes)).c_str(),
        stderr);
    co_return fail(errors::FfmpegCommandFailed{});
  }
  co_return Result<void>{};
}

// The filter that cuts a padded video back to `frame`, or empty when the video has its size.
// Exact, since crop otherwise rounds a 4:2:0 video's sides down to even ones.
std::string crop_to(FrameSize frame) {
  // Example: if the encoder's size differs from a 301x201 frame, the filter is
  // crop=301:201:0:0:exact=1, which keeps the top-left corner.
  if (encoder_frame_size(frame) == frame) return {};
  return fmt::format("crop={}:{}:0:0:exact=1", frame.width, frame.height);
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  // The error_code overload does not throw, so a missing file or a failed removal is ignored.
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::vector<std::string> palette_generation_arguments(const std::filesystem::path& video,
                                                      const std::filesystem::path& palette,
                                                      FrameSize frame) {
  const std::string crop = crop_to(frame);
  // -y lets ffmpeg overwrite the scratch path without asking.
  return {"-y",
          "-i",
          video.native(),
          "-vf",
          crop.empty() ? "palettegen" : crop + ",palettegen",
          palette.native()};
}

std::vector<std::string> palette_use_arguments(const std::filesystem::path& video,
                                               const std::filesystem::path& palette,
                                               const std::filesystem::path& gif, FrameSize frame) {
  const std::string crop = crop_to(frame);
  // With a crop, the filtergraph labels the cropped video [frames] and passes it, together with
  // the palette input [1:v], to paletteuse. Without a crop, paletteuse takes the two inputs
  // directly.
  const std::string filter =
      crop.empty() ? "paletteuse" : fmt::format("[0:v]{}[frames];[frames][1:v]paletteuse", crop);
  // -loop 0 makes the GIF repeat forever.
  return {"-y",     "-i",   video.native(), "-i", palette.native(),
          "-lavfi", filter, "-loop",        "0",  gif.native()};
}

std::string ffmpeg_failure_text(std::string_view label, const std::vector<std::string>& args,
                                std::string_view status, std::string_view error_output) {
  std::string text = fmt::format("ffmpeg {} command failed with status {}: {}\n", label, status,
                                 network::tool_command_shown("ffmpeg", args));
  // Empty stderr also counts as blank, since all_of is true for an empty range.
  const bool blank = std::all_of(error_output.begin(), error_output.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
  if (!blank)
    text += fmt::format("ffmpeg {} stderr:\n{}\n", label,
                        network::tool_output_shown(error_output, args));
  return text;
}

Task<Result<std::vector<uint8_t>>> export_gif(MovieRecipe recipe, Context context,
                                              int32_t frame_rate, EncoderSettings settings) {
  auto encoding = encode_video(std::move(recipe), context, frame_rate, "GIF", nullptr, settings);
  Result<EncodedVideo> encoded = co_await std::move(encoding);
  // Returns early on an encoding failure, before any scratch path is requested.
  const EncodedVideo exported = ZB_CO_TRY(std::move(encoded));
  const std::filesystem::path& video = exported.path;
  Result<std::filesystem::path> gif = context.scratch_file_path("gif");
  Result<std::filesystem::path> palette = context.scratch_file_path("png");
  if (!gif || !palette) {
    remove_quietly(video);
    // When both requests fail, the GIF path's error is the one returned.
    co_return std::unexpected(!gif ? std::move(gif).error() : std::move(palette).error());
  }
  auto generating =
      run_palette_step("palettegen", palette_generation_arguments(video, *palette, exported.frame),
                       settings, context.cancellation());
  Result<void> used = co_await std::move(generating);
  // paletteuse runs only if palettegen succeeded, so used holds the first failure.
  if (used) {
    auto using_palette =
        run_palette_step("paletteuse", palette_use_arguments(video, *palette, *gif, exported.frame),
                         settings, context.cancellation());
    used = co_await std::move(using_palette);
  }
  // The intermediate video and the palette are removed on success and on failure alike.
  remove_quietly(video);
  remove_quietly(*palette);
  if (!used) {
    // Removes any partial GIF, so nothing is left behind on failure.
    remove_quietly(*gif);
    co_return std::unexpected(std::move(used).error());
  }
  // Reads the GIF's bytes and deletes the scratch file.
  co_return read_and_remove(*gif);
}

}  // namespace zanbrel
