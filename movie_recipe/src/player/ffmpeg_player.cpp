#include "movie_recipe/src/player/ffmpeg_player.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stop_token>
#include <system_error>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "kit/src/files/file_errors.hpp"
#include "kit/src/float_format.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/tool_status.hpp"
#include "kit/src/text_util.hpp"
#include "movie_recipe/src/export/mp4_ffmpeg.hpp"
#include "network/src/tool_text_shown.hpp"
#include "network/src/url.hpp"

namespace zanbrel {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::vector<std::string> FfmpegPlayer::probe_arguments(const std::string& source) {
  return {"-protocol_whitelist",
          std::string(kProtocolWhitelist),
          "-i",
          source,
          "-show_entries",
          "format=duration",
          "-v",
          "quiet",
          "-of",
          "csv=p=0"};
}

std::vector<std::string> FfmpegPlayer::frame_arguments(const std::string& source, float time,
                                                       const std::string& output_path) {
  return {"-ss",
          format_float(time),
          "-protocol_whitelist",
          std::string(kProtocolWhitelist),
          "-i",
          source,
          "-frames:v",
          "1",
          output_path};
}

Result<float> FfmpegPlayer::parse_duration(std::string_view output) {
  while (!output.empty() && is_space(output.front())) output.remove_prefix(1);
  while (!output.empty() && is_space(output.back())) output.remove_suffix(1);
  std::string_view number = output;
  if (number.starts_with('+')) number.remove_prefix(1);
  // from_chars also reads "nan(...)" and a second sign; neither is a duration.
  if (number.empty() || number.starts_with('+') || number.find('(') != std::string_view::npos) {
    return fail(errors::FfmpegCommandFailed{});
  }
  float value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) {
    return fail(errors::FfmpegCommandFailed{});
  }
  return value;
}

Result<std::string> resolve_video_source(const std::string& root_path, const std::string& source) {
  constexpr std::string_view kSource = "the video source";
  ZB_TRY_VOID(refuse_nul(source, kSource));
  const std::optional<network::Url> url = network::parse_url(source);
  if (!url) {
    if (source.starts_with('/')) return source;
    // Made absolute (or "./" in front without a root), so it never reads as an option.
    if (root_path.empty()) return "./" + source;
    return root_path + (root_path.ends_with('/') ? "" : "/") + source;
  }
  if (url->scheme == "file") {
    std::optional<std::string> path = network::file_url_to_path(*url);
    if (!path) return fail(errors::InvalidURL{});
    ZB_TRY_VOID(refuse_nul(*path, kSource));  // from a "%00"
    return std::move(*path);
  }
  if (url->scheme != "http" && url->scheme != "https") {
    return invalid_input("a video source is a file path or an http or https URL, not a " +
                         outside_text_shown(url->scheme) + " URL");
  }
  return source;
}

namespace {

// The probe and the extraction as tasks of their own on the context's pool: the caller awaits
// their handle, and while the tool runs neither holds a worker.
template <class T>
Task<Result<T>> on_pool(const Context& context, Task<Result<T>> work) {
  Result<JoinHandle<Result<T>>> spawned = spawn(context.thread_pool(), std::move(work));
  if (!spawned) co_return internal_error("could not spawn a task");
  Result<T> outcome = co_await std::move(*spawned);
  co_return outcome;
}

// A source the tools would open as a local file must not be one that holds them with nothing to
// show for it: a FIFO nobody writes, a device, a socket. One that is missing, a folder, or one
// that cannot be looked at is left to the tools, which fail on it at once.
Result<void> refuse_local_source_that_is_not_a_file(const std::string& source) {
  const std::optional<network::Url> url = network::parse_url(source);
  if (url && (url->scheme == "http" || url->scheme == "https")) return {};
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  return refuse_unless_regular(source, info);
}

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Prints, in one write, the line of a run that did not succeed: "ffprobe command failed with
// status STATUS: ffprobe ARGS", then its error output, neither showing the password of a source
// URL.
void print_tool_failure(const std::string& program, const std::vector<std::string>& arguments,
                        const RunOutput& output, std::chrono::milliseconds stall_limit) {
  print_line(program + " command failed with status " +
             tool_status_text(output.status, stall_limit) + ": " +
             network::tool_command_shown(program, arguments) + "\nstderr:\n" +
             network::tool_output_shown(to_utf8_lossy(output.err.bytes), arguments) + "\n");
}

// Runs a tool as a plain child of this process: it stays in the terminal's process group, so a
// Ctrl-C there reaches it as it reaches the host. No limit is set on its whole time: only a run
// that stops making progress is ended, or one whose execution was given up (Cancelled then,
// silently). A run that cannot start prints "Failed to run ffprobe: REASON", one that did not
// succeed its failure line; both fail with FfmpegCommandFailed.
Task<Result<RunOutput>> run_tool(std::string program, std::vector<std::string> arguments,
                                 std::chrono::milliseconds stall_limit, std::stop_token cancel) {
  ProcessOptions options;
  options.argv.push_back(program);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  RunLimits limits;
  limits.time_limit = std::nullopt;
  limits.stall_limit = stall_limit;
  limits.cancel = cancel;
  auto running = run_process(std::move(options), {}, limits);
  Result<RunOutput> output = co_await std::move(running);
  if (cancel.stop_requested()) co_return fail(errors::Cancelled{});
  if (!output) {
    print_line("Failed to run " + program + ": " + tool_start_failure_text(output.error()) + "\n");
    co_return fail(errors::FfmpegCommandFailed{});
  }
  if (!output->status.success()) {
    print_tool_failure(program, arguments, *output, stall_limit);
    co_return fail(errors::FfmpegCommandFailed{});
  }
  co_return output;
}

Task<Result<float>> probe(std::string source, std::chrono::milliseconds stall_limit,
                          std::stop_token cancel) {
  ZB_CO_TRY_VOID(refuse_local_source_that_is_not_a_file(source));
  auto running =
      run_tool("ffprobe", FfmpegPlayer::probe_arguments(source), stall_limit, std::move(cancel));
  Result<RunOutput> output = co_await std::move(running);
  if (!output) co_return std::unexpected(std::move(output).error());
  co_return FfmpegPlayer::parse_duration(to_utf8_lossy(output->out.bytes));
}

Task<Result<PlayerFrame>> extract(Context context, std::string source, float time,
                                  std::chrono::milliseconds stall_limit) {
  ZB_CO_TRY_VOID(refuse_local_source_that_is_not_a_file(source));
  const std::filesystem::path path = ZB_CO_TRY(context.scratch_file_path("png"));
  auto running = run_tool("ffmpeg", FfmpegPlayer::frame_arguments(source, time, path.native()),
                          stall_limit, context.cancellation());
  Result<RunOutput> output = co_await std::move(running);
  std::error_code missing;
  const bool written = std::filesystem::exists(path, missing);
  if (!output) {
    if (written) std::filesystem::remove(path, missing);
    co_return std::unexpected(std::move(output).error());
  }
  if (!written) co_return fail(errors::FileOpenFailed{});
  Result<PngImage> image = PngImage::new_from_file(context, path.native());
  // The frame is decoded into a texture, so its file is not needed any more.
  std::filesystem::remove(path, missing);
  if (!image) co_return std::unexpected(std::move(image).error());
  co_return PlayerFrame{image->texture(), image->color_profile()};
}

}  // namespace

Task<Result<FfmpegPlayer>> FfmpegPlayer::create(Context context, std::string source,
                                                std::chrono::milliseconds stall_limit) {
  auto probing = on_pool(context, probe(source, stall_limit, context.cancellation()));
  Result<float> duration = co_await std::move(probing);
  if (!duration) co_return std::unexpected(std::move(duration).error());
  co_return FfmpegPlayer(std::move(source), *duration);
}

Task<Result<PlayerFrame>> FfmpegPlayer::frame(Context context, float time,
                                              std::chrono::milliseconds stall_limit) const {
  auto extracting = on_pool(context, extract(context, source_, time, stall_limit));
  Result<PlayerFrame> frame = co_await std::move(extracting);
  co_return frame;
}

}  // namespace zanbrel
