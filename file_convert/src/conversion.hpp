// Converting encoded images and videos to other file formats with outside programs: `convert`
// (ImageMagick) for images, `ffmpeg` for videos, both found on PATH and started from an argument
// list, never through a shell. The task awaiting a conversion gives its worker back while the
// program runs.
//
// Each conversion works in a folder of its own in the scratch folder, made when it starts and
// deleted with everything in it when it ends, whether it succeeded or not: the input bytes are
// written there, the program writes its output (and, for GIF, a palette) there, and the output is
// read back whole.
//
// What the programs may read is narrowed, since the bytes come from outside:
// - the input's first bytes name the decoder ("png:" in front of the path for `convert`,
//   "-f mov" for `ffmpeg`), and bytes of no accepted format are refused before any program runs,
//   so neither guesses a format from the name or the content (ImageMagick's MVG, MSL and SVG
//   scripts and ffmpeg's playlists never run);
// - `ffmpeg` may open only files ("-protocol_whitelist file"), and its input path carries the
//   "file:" prefix, so no path is read as an option or a protocol;
// - `convert` runs in the conversion's folder with MAGICK_CONFIGURE_PATH pointing there at a
//   policy that allows only the image coders of the accepted formats, and no delegate programs,
//   filters or indirect "@file" reads.
// No run has a limit on its whole time: one that keeps working is never ended. One that goes its
// stall limit (kTransferStallLimit unless given) without progress, neither keeping a processor
// busy nor reading or writing a byte (kit/src/runtime/process_progress.hpp), is killed and fails
// as an unsuccessful run does, its status saying it was stopped. Its output is read back only up
// to kMaxConvertedBytes.
//
// A video given by path is checked by its first bytes too, read only from a regular file: a FIFO
// or device there is refused at once (IoFailed "PATH is not a regular file") instead of holding
// the worker or handing the program something that never ends.
//
// Failures print a line on standard error and yield ImageMagickCommandFailed or
// FfmpegCommandFailed; writing the input or reading the output fails with IoFailed.
//
// A conversion given a cancellation token (its execution's) ends its program at once when the
// token is requested, even a program that catches SIGINT to finish its work, and fails with
// Cancelled, printing nothing: nobody waits for its output any more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/scratch_directory.hpp"

namespace zanbrel::file_convert {

// The largest conversion output read back into memory.
inline constexpr size_t kMaxConvertedBytes = size_t{4} << 30;

// Runs the program with `args` in `folder` (its working folder; for `convert` also where its
// policy.xml is). Standard input is the null device; standard output is dropped. A program that
// cannot start prints "Failed to run ffmpeg: REASON"; one that ends unsuccessfully prints
// "ffmpeg command failed with status STATUS: ffmpeg ARGS\nstderr:\nERROR OUTPUT" (likewise for
// convert); STATUS is tool_status_text()'s, which says when the run was stopped for stalling
// ("signal: 9 (SIGKILL), stopped after making no progress for N s"), also when the program
// itself exited but what it left running held its output. ARGS and the error output show no
// password of a URL among the arguments (tool_command_shown, tool_output_shown).
Task<Result<void>> run_ffmpeg_command(std::vector<std::string> args, std::filesystem::path folder,
                                      std::chrono::milliseconds stall_limit = kTransferStallLimit,
                                      std::stop_token cancel = {});
Task<Result<void>> run_magick_command(std::vector<std::string> args, std::filesystem::path folder,
                                      std::chrono::milliseconds stall_limit = kTransferStallLimit,
                                      std::stop_token cancel = {});

// Writes the policy `convert` runs under into `folder` as policy.xml (a new file).
Result<void> write_magick_policy(const std::filesystem::path& folder);

// Videos from a file at `input` (a path as given, relative to the working folder); InvalidInput
// "the input path holds a NUL byte" when it holds one.
Task<Result<std::vector<uint8_t>>> convert_video_to_mp4(
    const ScratchDirectory& scratch, std::string input,
    std::chrono::milliseconds stall_limit = kTransferStallLimit);
Task<Result<std::vector<uint8_t>>> convert_video_to_webm(
    const ScratchDirectory& scratch, std::string input,
    std::chrono::milliseconds stall_limit = kTransferStallLimit);
Task<Result<std::vector<uint8_t>>> convert_video_to_gif(
    const ScratchDirectory& scratch, std::string input, int32_t frame_rate,
    std::chrono::milliseconds stall_limit = kTransferStallLimit);

// Videos from bytes.
Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_mp4(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_webm(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_gif(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              int32_t frame_rate,
                                                              std::stop_token cancel = {});

// Images from bytes; `quality` goes to the program unchanged.
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_bmp(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_png(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_tiff(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_heic(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_jpeg(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel = {});
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_webp(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel = {});

}  // namespace zanbrel::file_convert
