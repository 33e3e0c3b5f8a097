// The video player: a source (a local file path or an http(s) URL) with the duration measured
// when the player was made. It keeps no decoder or process between calls: the probe and every
// frame are one run of ffprobe or ffmpeg, awaited without holding a pool worker.
//
// Every run that stops making progress ends. A local source the tools would wait on for good (a
// FIFO, a device, a socket) is refused before a tool starts, "PATH is not a regular file"; a
// missing source or a folder is left to the tools, which fail on it. A run that goes its stall
// limit (that of transfers, kTransferStallLimit) without progress, neither keeping a processor
// busy nor reading or writing a byte (kit/src/runtime/process_progress.hpp), is killed and fails
// with FfmpegCommandFailed: a server that accepts and says nothing, a file swapped for a FIFO
// after it was looked at. A run that keeps working is never ended, however long it takes. A run
// that fails prints one line on standard error: "ffprobe command failed with status STATUS:
// ffprobe ARGS", STATUS as tool_status_text() writes it, then its error output, neither showing
// the password of a source URL (tool_command_shown, tool_output_shown); a tool that cannot be
// started prints "Failed to run ffprobe: REASON" (ffmpeg for a frame), REASON the system's. The
// tools are plain children of the host, in its process group: a Ctrl-C at the terminal reaches
// them with it, and the execution it cancels (Context::with_cancellation) kills them at once,
// silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "color/src/color_profile.hpp"
#include "image_recipe/src/image/png_image.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// One decoded frame: its texture and the colour profile the PNG loader found for it.
struct PlayerFrame {
  SharedTexture texture;
  ColorProfile profile;
};

class FfmpegPlayer {
 public:
  FfmpegPlayer(std::string source, float duration)
      : source_(std::move(source)), duration_(duration) {}

  // Probes the source's duration on the context's pool. FfmpegCommandFailed when the probe
  // cannot run, fails, stalls for `stall_limit`, or prints no number.
  static Task<Result<FfmpegPlayer>> create(
      Context context, std::string source,
      std::chrono::milliseconds stall_limit = kTransferStallLimit);
  // The frame at `time` (not clamped to the duration), decoded into a texture.
  Task<Result<PlayerFrame>> frame(
      Context context, float time,
      std::chrono::milliseconds stall_limit = kTransferStallLimit) const;

  const std::string& source() const { return source_; }
  float duration() const { return duration_; }

  // The tools reach only plain files and http(s): every other protocol of theirs (concatenation,
  // sub-ranges, pipes, other schemes) is refused by them before the source is opened.
  static constexpr std::string_view kProtocolWhitelist = "file,http,https,tcp,tls";

  // The command lines, without the program name.
  static std::vector<std::string> probe_arguments(const std::string& source);
  static std::vector<std::string> frame_arguments(const std::string& source, float time,
                                                  const std::string& output_path);
  // The probe's standard output read as a duration: trimmed, then the whole text a float
  // (decimal with optional exponent, or inf/infinity/nan in any case); FfmpegCommandFailed
  // otherwise.
  static Result<float> parse_duration(std::string_view output);

 private:
  std::string source_;
  float duration_;
};

// How a sequence source string reaches the tools: a URL other than file, http or https is
// refused; a file URL becomes its path; an absolute path goes as it is, and any other string is
// a path relative to `root_path`, joined onto it. So no source ever starts with "-". A source
// holding a NUL byte (also one decoded from a file URL) is refused with InvalidInput "the video
// source holds a NUL byte".
Result<std::string> resolve_video_source(const std::string& root_path, const std::string& source);

}  // namespace zanbrel
