// MP4 export: the sequence rendered frame by frame on the GPU, packed as RGBA8 and piped into an
// H.264 encoder (ffmpeg) writing a file in the context's scratch folder.
//
// Frame i is taken at i / frame_rate (computed in float, never accumulated): frame 0 always,
// frame i >= 1 while its time is below the duration. Inputs for which that loop would never end
// (a NaN, infinite or negative duration, a frame rate not above 0) are refused before frame 0.
// Every frame must have frame 0's size. Frames are evaluated and rendered one after another;
// while the encoder reads one, the next is rendered (at most two are held). The encoder's error
// output is drained while frames are written, and an encoder that dies, hangs or fails is killed
// and reaped; writing to a dead encoder fails the export without raising SIGPIPE.
//
// No run of ffmpeg here has a limit on its whole time: one that keeps working is never ended. One
// that goes its stall limit without progress (kit/src/runtime/process_progress.hpp) while it has
// work from the export (a frame waiting to go into its input, the end of its input to finish, a
// palette run) is killed, which also ends the pending write, and the export fails with
// FfmpegCommandFailed. While the export renders the next frame the encoder waits on it, and is not
// judged for that wait. A failed encoder prints one line, "ffmpeg command failed with status
// STATUS: ffmpeg ARGS" (STATUS as tool_status_text() writes it, a stall included), then "ffmpeg
// stderr: " and its error output, neither showing the password of a URL among the arguments
// (tool_command_shown, tool_output_shown); an encoder that cannot be started prints "Failed to
// run ffmpeg: REASON", the system's. The tools of an export whose execution is cancelled are
// killed at once, whatever the export was waiting for, and print nothing.
//
// H.264 in 4:2:0 keeps one colour sample per 2x2 block and can only crop in steps of two, so it
// cannot hold an odd side: a frame with one is sent one column or row larger, the last column or
// row repeated. The video keeps that extra column or row (MP4 has no cropping ffmpeg honours);
// the composition's pixels are its top-left corner, and the GIF export crops them back out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image_recipe/src/pixel/cpu_texture.hpp"
#include "kit/src/context.hpp"
#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/task.hpp"
#include "movie_recipe/src/movie_recipe.hpp"

namespace zanbrel {

// How an export reaches its encoder; tests point `encoder` at stand-in scripts.
struct EncoderSettings {
  std::string encoder = "ffmpeg";
  // How long a run of it may go without progress while it has work before it is killed.
  std::chrono::milliseconds stall_limit = kTransferStallLimit;
};

// InvalidInput unless the frame loop ends: a finite duration of 0 or more, a rate above 0.
Result<void> check_frame_schedule(float duration, int32_t frame_rate);
// The time of frame `index`: index and rate each turned into a float, then divided.
float frame_time(uint32_t index, int32_t frame_rate);

// One frame as the encoder reads it: rows top to bottom, pixels left to right, bytes R, G, B,
// A; each component clamped to 0..1, times 255, rounded half away from zero; NaN gives 0.
std::vector<uint8_t> cpu_texture_to_rgba8(const CPUTexture& texture);
uint8_t component_to_byte(float component);

struct FrameSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};
// The sides the encoder is given for a frame: each rounded up to an even number.
FrameSize encoder_frame_size(FrameSize frame);
// cpu_texture_to_rgba8 at encoder_frame_size: the last column and row repeat into the extra
// ones, so the 2x2 colour blocks along the edge keep the edge's colour instead of mixing in a
// border's.
std::vector<uint8_t> cpu_texture_to_encoder_rgba8(const CPUTexture& texture);

// "{label} export frame {index}: {percent}% done" with one decimal; 100 when the duration is
// not above 0.
std::string frame_progress_line(std::string_view label, uint32_t index, float time, float duration);
void print_frame_progress(std::string_view label, uint32_t index, float time, float duration);

// The encoder's arguments (without the program name). The output path goes as its own bytes.
std::vector<std::string> mp4_encoder_arguments(uint32_t width, uint32_t height, int32_t frame_rate,
                                               const std::filesystem::path& output);

// An encoded video: its file, and the size of its frames as rendered (the video's own sides are
// encoder_frame_size of it).
struct EncodedVideo {
  std::filesystem::path path;
  FrameSize frame;
};

// Renders and encodes into a new MP4 in the scratch folder; the progress lines carry `label`
// (the format the caller is making). `on_progress` gets each frame's time over the duration,
// from frame 1 on.
Task<Result<EncodedVideo>> encode_video(MovieRecipe recipe, Context context, int32_t frame_rate,
                                        std::string label, std::function<void(float)> on_progress,
                                        EncoderSettings settings = {});

// encode_video for an MP4 export; yields the MP4's path.
Task<Result<std::filesystem::path>> export_mp4_to_file(MovieRecipe recipe, Context context,
                                                       int32_t frame_rate,
                                                       std::function<void(float)> on_progress,
                                                       EncoderSettings settings = {});

// export_mp4_to_file, then the whole file read and the file deleted.
Task<Result<std::vector<uint8_t>>> export_mp4_bytes(MovieRecipe recipe, Context context,
                                                    int32_t frame_rate,
                                                    std::function<void(float)> on_progress,
                                                    EncoderSettings settings = {});

// The largest exported video handed back as bytes: it is read into memory whole.
inline constexpr size_t kMaxExportedVideoBytes = size_t{4} << 30;

// The whole exported video at `path`, at most kMaxExportedVideoBytes, which is then deleted
// (also when reading fails): scratch files do not outlive the export that made them.
Result<std::vector<uint8_t>> read_and_remove(const std::filesystem::path& path);

}  // namespace zanbrel
