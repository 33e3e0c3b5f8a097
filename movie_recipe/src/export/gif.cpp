#include "movie_recipe/src/export/gif.hpp"

#include <fmt/format.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"

namespace zanbrel {

namespace {

// "exit status: 1", or "signal: 9 (SIGKILL)" for a program a signal ended.
std::string status_text(const ExitStatus& status) {
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  const char* name = sigabbrev_np(status.signal);
  return fmt::format("signal: {} (SIG{})", status.signal, name ? name : "UNKNOWN");
}

// One palette run; FfmpegCommandFailed after printing what went wrong.
Task<Result<void>> run_palette_step(std::string_view label, std::vector<std::string> arguments,
                                    const std::string& encoder) {
  ProcessOptions options;
  options.argv.push_back(encoder);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  auto running = run_process(std::move(options));
  Result<RunOutput> output = co_await std::move(running);
  if (!output) {
    fmt::print(stderr, "Failed to run ffmpeg {} command: {}\n", label, output.error().message());
    co_return fail(errors::FfmpegCommandFailed{});
  }
  if (!output->status.success()) {
    std::fputs(ffmpeg_failure_text(label, arguments, status_text(output->status),
                                   to_utf8_lossy(output->err.bytes))
                   .c_str(),
               stderr);
    co_return fail(errors::FfmpegCommandFailed{});
  }
  co_return Result<void>{};
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::vector<std::string> palette_generation_arguments(const std::filesystem::path& video,
                                                      const std::filesystem::path& palette) {
  return {"-y", "-i", video.native(), "-vf", "palettegen", palette.native()};
}

std::vector<std::string> palette_use_arguments(const std::filesystem::path& video,
                                               const std::filesystem::path& palette,
                                               const std::filesystem::path& gif) {
  return {"-y",     "-i",         video.native(), "-i", palette.native(),
          "-lavfi", "paletteuse", "-loop",        "0",  gif.native()};
}

std::string ffmpeg_failure_text(std::string_view label, const std::vector<std::string>& args,
                                std::string_view status, std::string_view error_output) {
  std::string text = fmt::format("ffmpeg {} command failed with status {}: ffmpeg {}\n", label,
                                 status, fmt::join(args, " "));
  const bool blank = std::all_of(error_output.begin(), error_output.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
  if (!blank) text += fmt::format("ffmpeg {} stderr:\n{}\n", label, error_output);
  return text;
}

Task<Result<std::vector<uint8_t>>> export_gif(MovieRecipe recipe, Context context,
                                              int32_t frame_rate, EncoderSettings settings) {
  auto exporting = export_mp4_to_file(std::move(recipe), context, frame_rate, nullptr, settings);
  Result<std::filesystem::path> exported = co_await std::move(exporting);
  const std::filesystem::path video = ZB_CO_TRY(std::move(exported));
  Result<std::filesystem::path> gif = context.scratch_file_path("gif");
  Result<std::filesystem::path> palette = context.scratch_file_path("png");
  if (!gif || !palette) {
    remove_quietly(video);
    co_return std::unexpected(!gif ? std::move(gif).error() : std::move(palette).error());
  }
  auto generating = run_palette_step("palettegen", palette_generation_arguments(video, *palette),
                                     settings.encoder);
  Result<void> used = co_await std::move(generating);
  if (used) {
    auto using_palette = run_palette_step(
        "paletteuse", palette_use_arguments(video, *palette, *gif), settings.encoder);
    used = co_await std::move(using_palette);
  }
  remove_quietly(video);
  remove_quietly(*palette);
  if (!used) {
    remove_quietly(*gif);
    co_return std::unexpected(std::move(used).error());
  }
  co_return read_and_remove(*gif);
}

}  // namespace zanbrel
