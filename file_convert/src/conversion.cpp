/*
 * Converts images and videos that arrive as bytes, or videos given by path, into another format by
 * running ffmpeg or ImageMagick's convert as a child process. Each public entry point fixes a
 * target and forwards to convert_video_file, convert_video_bytes or convert_image_bytes. Those
 * make a WorkFolder, name the decoder from the input's first bytes, put the input (and for images
 * policy.xml) in the folder, and build an argument list for run_tool. run_tool starts the program
 * in that folder with a stall limit and the cancellation token, and prints one stderr line on
 * failure. The output file is then read back whole, and the folder is removed when its WorkFolder
 * is destroyed, on success or failure.
 */
#include "file_convert/src/conversion.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "file_convert/src/input_format.hpp"
#include "foundation/src/utf8.hpp"
#include "kit/src/files/file_read.hpp"
#include "kit/src/files/file_write.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/tool_status.hpp"
#include "network/src/tool_text_shown.hpp"

namespace zanbrel::file_convert {

namespace {

// Coders `convert` may use: those that read the accepted inputs and write the targets (by the
// names ImageMagick gives them, "JPG" for a ".jpg" file). The last matching policy decides, so
// everything is refused first and the few coders allowed after.
constexpr std::string_view kMagickPolicy = R"(<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="filter" rights="none" pattern="*"/>
  <policy domain="path" rights="none" pattern="@*"/>
  <policy domain="coder" rights="none" pattern="*"/>
  <policy domain="coder" rights="read|write" pattern="{PNG,JPEG,JPG,GIF,BMP,TIFF,WEBP,HEIC,AVIF}"/>
</policymap>
)";

// Which program to run, and whether it is ImageMagick; that flag selects the extra environment in
// run_tool and the error kind that tool_failed yields.
struct Tool {
  const char* program;
  bool magick;
};

constexpr Tool kFfmpeg{"ffmpeg", false};
constexpr Tool kConvert{"convert", true};

// Maps a failed conversion to its program's error kind; the line explaining the failure has
// already been printed by the caller.
std::unexpected<Error> tool_failed(const Tool& tool) {
  if (tool.magick) return fail(errors::ImageMagickCommandFailed{});
  return fail(errors::FfmpegCommandFailed{});
}

// One write, so lines of conversions running at the same time do not interleave.
void print_error_line(std::string line) {
  // The newline goes into the same buffer, so the message and its end leave in a single fwrite.
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Task<Result<void>> run_tool(const Tool& tool, std::vector<std::string> args,
                            std::filesystem::path folder, std::chrono::milliseconds stall_limit,
                            std::stop_token cancel) {
  ProcessOptions options;
  options.argv.push_back(tool.program);
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  // The program runs inside the conversion's own folder, so anything it writes by a relative name
  // lands there and is removed with it.
  options.working_directory = folder.string();
  if (tool.magick) {
    // Its policy is read from the folder, and its temporary files go there to be deleted with it.
    options.environment_changes.emplace_back("MAGICK_CONFIGURE_PATH", folder.string());
    options.environment_changes.emplace_back("MAGICK_TEMPORARY_PATH", folder.string());
  }
  RunLimits limits;
  // No overall limit: a long conversion that keeps making progress runs to its end, and only
  // stall_limit or cancellation stops it.
  limits.time_limit = std::nullopt;
  limits.stall_limit = stall_limit;
  limits.keep_stdout = 0;  // the programs' chatter is not wanted
  // Up to 1 << 20 = 1,048,576 bytes of error output are kept for the failure line.
  limits.keep_stderr = 1 << 20;
  limits.cancel = cancel;
  Result<RunOutput> output = co_await run_process(std::move(options), {}, limits);
  // Given up: whatever the program did or said, nobody reads it.
  if (cancel.stop_requested()) co_return fail(errors::Cancelled{});
  // run_process itself failed, so the program never ran; the reason comes from
  // tool_start_failure_text.
  if (!output) {
    print_error_line(std::string("Failed to run ") + tool.program + ": " +
                     tool_start_failure_text(output.error()));
    co_return tool_failed(tool);
  }
  // The program ran but its status is not success, which includes being killed for stalling;
  // tool_status_text says which.
  if (!output->status.success()) {
    // What the tool was given and what it said are shown without the password of any URL in it.
    print_error_line(std::string(tool.program) + " command failed with status " +
                     tool_status_text(output->status, stall_limit) + ": " +
                     network::tool_command_shown(tool.program, args) + "\nstderr:\n" +
                     network::tool_output_shown(
                         to_utf8_lossy(std::span<const uint8_t>(output->err.bytes)), args));
    co_return tool_failed(tool);
  }
  // Success means only that the exit status was success; the output file is read by the caller.
  co_return Result<void>{};
}

// A folder of one conversion, deleted with its content when the conversion ends.
class WorkFolder {
 public:
  // Asks the scratch directory for a fresh path and makes it a directory with mode 0700, so only
  // the owner can enter it; if mkdir fails, errno becomes the error and nothing is left to remove.
  static Result<WorkFolder> create(const ScratchDirectory& scratch) {
    std::filesystem::path path = ZB_TRY(scratch.create_file_path("convert"));
    if (::mkdir(path.c_str(), 0700) != 0) return std::unexpected(Error::from_errno(errno));
    return WorkFolder(std::move(path));
  }
  // The source is left with an empty path, so of two WorkFolders only one destructor removes the
  // folder; this is how create hands its value out through Result.
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  // Never reassigned, so the folder a value owns is never replaced without being removed.
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    std::error_code ignored;  // the scratch folder goes with the context in any case
    // A moved-from value has an empty path and removes nothing; removal errors are ignored.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  // Only forms the path of `name` inside the folder; nothing is created.
  std::filesystem::path file(std::string_view name) const { return path_ / name; }

 private:
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// At most kFormatHeadBytes (16) leading bytes; a 5-byte input yields all 5, too short for most
// signatures, so it is refused.
std::span<const uint8_t> head_of(const std::vector<uint8_t>& bytes) {
  return std::span(bytes).first(std::min(bytes.size(), kFormatHeadBytes));
}

// VideoTarget picks the output file name and the ffmpeg runs in convert_video_in.
enum class VideoTarget { Mp4, WebM, Gif };

// The conversion of the video file at `input`, its outputs in `work`.
Task<Result<std::vector<uint8_t>>> convert_video_in(const WorkFolder& work, std::string input,
                                                    VideoTarget target, int32_t frame_rate,
                                                    std::chrono::milliseconds stall_limit,
                                                    std::stop_token cancel) {
  // Only a regular file: the check must not wait on a FIFO or read a device that never ends.
  Result<std::vector<uint8_t>> head = read_file_head(input, kFormatHeadBytes);
  // A failed read of the head, including the refusal of a path that is not a regular file, is
  // returned unchanged and no program runs.
  if (!head) co_return std::unexpected(std::move(head).error());
  const std::optional<std::string_view> demuxer = video_demuxer(*head);
  if (!demuxer) {
    print_error_line("ffmpeg was not run: the input is not an " + std::string(kVideoFormatsText) +
                     " video");
    co_return tool_failed(kFfmpeg);
  }
  // The demuxer is named and only files may be opened, so the input is read as that container
  // and nothing else; "file:" keeps any path from reading as an option or a protocol.
  const std::vector<std::string> read_input = {"-protocol_whitelist", "file", "-f",
                                               std::string(*demuxer), "-i",   "file:" + input};
  // Every run starts with "-y", so ffmpeg overwrites an existing output instead of waiting for an
  // answer. The input options follow, then `rest`. For MOV bytes to MP4 that gives -y
  // -protocol_whitelist file -f mov -i file:PATH -c:v libx264 -c:a aac -movflags +faststart
  // OUTPUT.
  auto with_input = [&](std::vector<std::string> rest) {
    std::vector<std::string> args = {"-y"};
    args.insert(args.end(), read_input.begin(), read_input.end());
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  std::filesystem::path output;
  std::vector<std::vector<std::string>> runs;
  switch (target) {
    case VideoTarget::Mp4:
      output = work.file("output.mp4");
      runs.push_back(
          with_input({"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart", output}));
      break;
    case VideoTarget::WebM:
      output = work.file("output.webm");
      runs.push_back(with_input({"-c:v", "libvpx-vp9", "-c:a", "libopus", output}));
      break;
    // GIF takes two passes over the same input. The first writes palette.png from the frames
    // sampled at frame_rate. The second reads the video and that palette, maps the frames onto it,
    // and sets -loop 0 so the GIF repeats endlessly. With frame_rate 10 the filters are
    // "fps=10,palettegen" and then "fps=10,paletteuse".
    case VideoTarget::Gif: {
      output = work.file("output.gif");
      const std::filesystem::path palette = work.file("palette.png");
      // frame_rate goes into the filter unchanged; the MP4 and WebM callers pass 0, which no MP4
      // or WebM run uses.
      const std::string fps = "fps=" + std::to_string(frame_rate);
      runs.push_back(with_input({"-vf", fps + ",palettegen", palette}));
      runs.push_back(
          with_input({"-i", palette, "-lavfi", fps + ",paletteuse", "-loop", "0", output}));
      break;
    }
  }
  // The first failure ends the conversion: the GIF's second run needs the first one's palette.
  for (auto& args : runs) {
    // Each argument list is used once, so it is moved into the run.
    Result<void> ran =
        co_await run_ffmpeg_command(std::move(args), work.path(), stall_limit, cancel);
    if (!ran) co_return std::unexpected(std::move(ran).error());
  }
  // Reached only after every run succeeded; an output larger than kMaxConvertedBytes (4 GiB) fails
  // here instead of being read.
  co_return read_whole_file(output, kMaxConvertedBytes);
}

// Checks the path, makes the folder and runs the conversion against the caller's file in place, so
// no copy of the input is written.
Task<Result<std::vector<uint8_t>>> convert_video_file(const ScratchDirectory& scratch,
                                                      std::string input, VideoTarget target,
                                                      int32_t frame_rate,
                                                      std::chrono::milliseconds stall_limit) {
  // Both the read of its first bytes and ffmpeg's argument would end at a NUL.
  ZB_CO_TRY_VOID(refuse_nul(input, "the input path"));
  Result<WorkFolder> work = WorkFolder::create(scratch);
  if (!work) co_return std::unexpected(std::move(work).error());
  // A default stop_token never requests a stop, so only stall_limit can end a run started by path.
  // The WorkFolder lives in this coroutine's frame until the awaited conversion returns, and the
  // folder is removed after that.
  co_return co_await convert_video_in(*work, std::move(input), target, frame_rate, stall_limit,
                                      std::stop_token());
}

Task<Result<std::vector<uint8_t>>> convert_video_bytes(const ScratchDirectory& scratch,
                                                       std::vector<uint8_t> bytes,
                                                       VideoTarget target, int32_t frame_rate,
                                                       std::stop_token cancel) {
  // The folder is made before the format check, because convert_video_in reads the head from the
  // file written here.
  Result<WorkFolder> work = WorkFolder::create(scratch);
  if (!work) co_return std::unexpected(std::move(work).error());
  // The name carries no format; ffmpeg is told the container with -f.
  const std::filesystem::path input = work->file("input.video");
  ZB_CO_TRY_VOID(write_new_file(input, bytes));
  // Releasing the buffer here keeps the coroutine frame from holding a second copy of the input
  // for the whole run.
  bytes = {};  // the file holds them now
  co_return co_await convert_video_in(*work, input.string(), target, frame_rate,
                                      kTransferStallLimit, std::move(cancel));
}

// Checks the format from the bytes before making a folder, so unrecognised input costs no disk
// work. It then writes policy.xml and the input and runs convert as CODER:INPUT [-quality N]
// OUTPUT. For PNG bytes to JPEG at quality 85, the arguments are "png:DIR/input.img", "-quality",
// "85", "DIR/output.jpg".
Task<Result<std::vector<uint8_t>>> convert_image_bytes(const ScratchDirectory& scratch,
                                                       std::vector<uint8_t> bytes,
                                                       std::string_view extension,
                                                       std::optional<int32_t> quality,
                                                       std::stop_token cancel) {
  const std::optional<std::string_view> coder = image_coder(head_of(bytes));
  if (!coder) {
    print_error_line("convert was not run: the input is not a " + std::string(kImageFormatsText) +
                     " image");
    co_return tool_failed(kConvert);
  }
  Result<WorkFolder> work = WorkFolder::create(scratch);
  if (!work) co_return std::unexpected(std::move(work).error());
  const std::filesystem::path input = work->file("input.img");
  // convert picks the output coder from this extension. Each extension the callers pass (bmp, png,
  // tiff, heic, jpg, webp) is among the coders the policy allows to write.
  const std::filesystem::path output = work->file("output." + std::string(extension));
  // The policy must be in the folder before convert starts, because run_tool points
  // MAGICK_CONFIGURE_PATH at this folder.
  ZB_CO_TRY_VOID(write_magick_policy(work->path()));
  ZB_CO_TRY_VOID(write_new_file(input, bytes));
  bytes = {};
  // The coder prefix makes `convert` read the bytes as that format whatever they hold.
  std::vector<std::string> args = {std::string(*coder) + ":" + input.string()};
  // Only the HEIC, JPEG and WebP callers give a quality; without one the option is left out and
  // convert uses its own default.
  if (quality) args.insert(args.end(), {"-quality", std::to_string(*quality)});
  args.push_back(output);
  Result<void> ran =
      co_await run_magick_command(std::move(args), work->path(), kTransferStallLimit, cancel);
  if (!ran) co_return std::unexpected(std::move(ran).error());
  co_return read_whole_file(output, kMaxConvertedBytes);
}

}  // namespace

// Writes the policy text's bytes as policy.xml in `folder`.
Result<void> write_magick_policy(const std::filesystem::path& folder) {
  return write_new_file(
      folder / "policy.xml",
      std::span(reinterpret_cast<const uint8_t*>(kMagickPolicy.data()), kMagickPolicy.size()));
}

// Declared in the header so callers outside this file can run ffmpeg under the same rules and
// failure reporting.
Task<Result<void>> run_ffmpeg_command(std::vector<std::string> args, std::filesystem::path folder,
                                      std::chrono::milliseconds stall_limit,
                                      std::stop_token cancel) {
  return run_tool(kFfmpeg, std::move(args), std::move(folder), stall_limit, std::move(cancel));
}

Task<Result<void>> run_magick_command(std::vector<std::string> args, std::filesystem::path folder,
                                      std::chrono::milliseconds stall_limit,
                                      std::stop_token cancel) {
  return run_tool(kConvert, std::move(args), std::move(folder), stall_limit, std::move(cancel));
}

// The MP4 and WebM targets take no frame rate, so 0 is passed and never read.
Task<Result<std::vector<uint8_t>>> convert_video_to_mp4(const ScratchDirectory& scratch,
                                                        std::string input,
                                                        std::chrono::milliseconds stall_limit) {
  return convert_video_file(scratch, std::move(input), VideoTarget::Mp4, 0, stall_limit);
}
Task<Result<std::vector<uint8_t>>> convert_video_to_webm(const ScratchDirectory& scratch,
                                                         std::string input,
                                                         std::chrono::milliseconds stall_limit) {
  return convert_video_file(scratch, std::move(input), VideoTarget::WebM, 0, stall_limit);
}
Task<Result<std::vector<uint8_t>>> convert_video_to_gif(const ScratchDirectory& scratch,
                                                        std::string input, int32_t frame_rate,
                                                        std::chrono::milliseconds stall_limit) {
  return convert_video_file(scratch, std::move(input), VideoTarget::Gif, frame_rate, stall_limit);
}

Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_mp4(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel) {
  return convert_video_bytes(scratch, std::move(bytes), VideoTarget::Mp4, 0, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_webm(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               std::stop_token cancel) {
  return convert_video_bytes(scratch, std::move(bytes), VideoTarget::WebM, 0, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_video_bytes_to_gif(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              int32_t frame_rate,
                                                              std::stop_token cancel) {
  return convert_video_bytes(scratch, std::move(bytes), VideoTarget::Gif, frame_rate,
                             std::move(cancel));
}

// Image targets without a quality pass nullopt, so no -quality argument is added.
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_bmp(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel) {
  return convert_image_bytes(scratch, std::move(bytes), "bmp", std::nullopt, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_png(const ScratchDirectory& scratch,
                                                              std::vector<uint8_t> bytes,
                                                              std::stop_token cancel) {
  return convert_image_bytes(scratch, std::move(bytes), "png", std::nullopt, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_tiff(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               std::stop_token cancel) {
  return convert_image_bytes(scratch, std::move(bytes), "tiff", std::nullopt, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_heic(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel) {
  return convert_image_bytes(scratch, std::move(bytes), "heic", quality, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_jpeg(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel) {
  // The extension is "jpg", which the policy allows as the JPG coder.
  return convert_image_bytes(scratch, std::move(bytes), "jpg", quality, std::move(cancel));
}
Task<Result<std::vector<uint8_t>>> convert_image_bytes_to_webp(const ScratchDirectory& scratch,
                                                               std::vector<uint8_t> bytes,
                                                               int32_t quality,
                                                               std::stop_token cancel) {
  return convert_image_bytes(scratch, std::move(bytes), "webp", quality, std::move(cancel));
}

}  // namespace zanbrel::file_convert
