#include "movie_recipe/src/export/mp4_ffmpeg.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "foundation/src/utf8.hpp"
#include "image_recipe/src/builders/color_space_builders.hpp"
#include "image_recipe/src/pixel/half_float.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "kit/src/files/file_read.hpp"
#include "kit/src/float_format.hpp"
#include "kit/src/generated/error_variants.hpp"
#include "kit/src/runtime/child_process.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/tool_cancel.hpp"
#include "kit/src/runtime/tool_status.hpp"
#include "network/src/tool_text_shown.hpp"

namespace zanbrel {

namespace {

// The encoder's error output kept for the failure message: its last bytes, where ffmpeg says
// what went wrong.
constexpr size_t kKeptErrorOutput = 64 << 10;

// One frame ready for the encoder: its size as rendered, its bytes at the encoder's size.
struct PackedFrame {
  FrameSize size;
  std::vector<uint8_t> bytes;
};

// Converts to the export's representation, renders, reads back and packs one frame.
Task<Result<PackedFrame>> render_frame(const ImageRecipe& frame, const ColorRepresentation& target,
                                       Context context, uint32_t index) {
  auto converting = builders::convert_to_color_representation(frame, context, target);
  ImageRecipe converted = ZB_CO_TRY(std::move(converting));
  auto rendering = ImageRecipe::render_to_texture(std::move(converted), context);
  Result<RenderOutput> rendered = co_await std::move(rendering);
  RenderOutput output = ZB_CO_TRY(std::move(rendered));
  if (!output.texture || !*output.texture) {
    co_return internal_error(fmt::format("Texture is None for frame {}", index));
  }
  auto reading = cpu_texture_from_gpu(context, (*output.texture)->texture());
  Result<CPUTexture> pixels = co_await std::move(reading);
  if (!pixels) co_return std::unexpected(std::move(pixels).error());
  output.texture.reset();
  co_return PackedFrame{{pixels->width(), pixels->height()}, cpu_texture_to_encoder_rgba8(*pixels)};
}

std::string error_text(const Captured& captured) { return to_utf8_lossy(captured.bytes); }

// The encoder as it runs, with what its failure line needs.
struct Encoder {
  ChildProcess& process;
  const std::vector<std::string>& arguments;  // after the program
  std::chrono::milliseconds stall_limit;
  std::stop_token cancel;  // the execution's: once requested, the encoder has been stopped
};

// The failure line of an encoder that did not succeed: how it ended, a stall included whatever
// its exit status, and its command, then what it wrote to its error output; neither shows the
// password of a URL its arguments hold.
void print_encoder_failure(const Encoder& encoder, const ExitStatus& status,
                           const std::string& error_output) {
  fmt::print(stderr, "ffmpeg command failed with status {}: {}\nffmpeg stderr: {}\n",
             tool_status_text(status, encoder.stall_limit),
             network::tool_command_shown("ffmpeg", encoder.arguments),
             network::tool_output_shown(error_output, encoder.arguments));
}

// A frame on its way into the encoder: written by a task of its own, so that the next frame
// renders while the encoder reads this one. At most one is in flight.
using PendingWrite = std::optional<JoinHandle<Result<void>>>;

Task<Result<void>> write_frame(ChildProcess* encoder, std::vector<uint8_t> bytes,
                               std::chrono::milliseconds stall_limit) {
  encoder->set_stall_limit(stall_limit);
  auto writing = encoder->write_stdin(bytes);
  Result<size_t> written = co_await std::move(writing);
  // Between writes the encoder waits on the export, which renders the next frame however long it
  // takes: a stalled encoder is caught at the next write that it does not take, or at the end.
  encoder->clear_stall_limit();
  // A shorter write means the encoder closed its input: it died, or was killed for stalling.
  if (!written || *written != bytes.size()) co_return fail(errors::FfmpegCommandFailed{});
  co_return Result<void>{};
}

// Waits for the frame in flight, if any.
Task<Result<void>> settle(PendingWrite& pending) {
  if (!pending) co_return Result<void>{};
  Result<void> done = co_await std::move(*pending);
  pending.reset();
  co_return done;
}

// Ends the encoder after a failure: the frame in flight settled, its input closed, a short wait
// for its exit, its failure line shown when it failed, and the partial video deleted. Dropping
// the process afterwards kills it if it still runs. A cancelled export says nothing: its encoder
// was stopped already, and nobody waits for the export any more.
Task<void> abandon_encoder(const Encoder& encoder, PendingWrite& pending,
                           std::filesystem::path output) {
  auto settling = settle(pending);
  (void)co_await std::move(settling);
  encoder.process.close_stdin();
  encoder.process.set_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  // A cancellation stops the encoder by a deadline of now, which the one above may have replaced
  // if it came just before. Asked after it, the token tells: the stop is then set again, so a
  // cancellation is never put off, whenever it comes.
  if (encoder.cancel.stop_requested()) {
    encoder.process.set_deadline(std::chrono::steady_clock::now());
  }
  // Its error output first: the status is final only once nothing holds the pipes any more.
  auto collecting = encoder.process.collected(StdStream::Err);
  Result<Captured> errors = co_await std::move(collecting);
  auto waiting = encoder.process.wait();
  Result<ExitStatus> status = co_await std::move(waiting);
  if (status && !status->success() && errors && !encoder.cancel.stop_requested()) {
    print_encoder_failure(encoder, *status, error_text(*errors));
  }
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
}

}  // namespace

Result<void> check_frame_schedule(float duration, int32_t frame_rate) {
  if (frame_rate <= 0) {
    return invalid_input(fmt::format("frame rate must be greater than zero, got {}", frame_rate));
  }
  if (!std::isfinite(duration) || duration < 0) {
    return invalid_input(fmt::format(
        "cannot export a sequence whose duration is {}: it must be finite and not negative",
        format_float(duration)));
  }
  return {};
}

float frame_time(uint32_t index, int32_t frame_rate) {
  return static_cast<float>(index) / static_cast<float>(frame_rate);
}

uint8_t component_to_byte(float component) {
  if (std::isnan(component)) return 0;
  const float clamped = component < 0.0f ? 0.0f : (component > 1.0f ? 1.0f : component);
  return static_cast<uint8_t>(std::round(clamped * 255.0f));
}

namespace {

// Every half-float bit pattern's byte, made once: rendered frames are mostly half floats, and
// packing them through this table costs a fraction of converting each component.
const std::array<uint8_t, 65536>& half_float_bytes() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> bytes{};
    for (uint32_t bits = 0; bits < bytes.size(); ++bits) {
      bytes[bits] = component_to_byte(half_bits_to_float(static_cast<uint16_t>(bits)));
    }
    return bytes;
  }();
  return table;
}

// Packs `texture` into a frame of `sides` (none smaller than the texture's), repeating the last
// column and row into the extra ones.
std::vector<uint8_t> pack_rgba8(const CPUTexture& texture, FrameSize sides) {
  const size_t width = texture.width();
  const size_t height = texture.height();
  const size_t row_bytes = size_t{sides.width} * 4;
  std::vector<uint8_t> out(row_bytes * sides.height);
  uint8_t* next = out.data();
  const std::array<uint8_t, 65536>& half_bytes = half_float_bytes();
  std::visit(
      [&]<class P>(const PixelRows<P>& rows) {
        for (const auto& row : rows) {
          for (const P& pixel : row) {
            if constexpr (std::is_same_v<P, PixelRGBAU8>) {
              // n / 255 * 255 rounds back to n: the bytes are the pixel's own.
              for (uint8_t c : pixel.c) *next++ = c;
            } else if constexpr (std::is_same_v<P, PixelRGBAF16>) {
              for (uint16_t c : pixel.c) *next++ = half_bytes[c];
            } else {
              for (float c : pixel.to_rgba()) *next++ = component_to_byte(c);
            }
          }
          for (size_t x = width; x < sides.width && width > 0; ++x, next += 4) {
            std::memcpy(next, next - 4, 4);
          }
        }
      },
      texture.rows());
  for (size_t y = height; y < sides.height && height > 0; ++y, next += row_bytes) {
    std::memcpy(next, next - row_bytes, row_bytes);
  }
  return out;
}

}  // namespace

FrameSize encoder_frame_size(FrameSize frame) {
  return {frame.width + frame.width % 2, frame.height + frame.height % 2};
}

std::vector<uint8_t> cpu_texture_to_rgba8(const CPUTexture& texture) {
  return pack_rgba8(texture, {texture.width(), texture.height()});
}

std::vector<uint8_t> cpu_texture_to_encoder_rgba8(const CPUTexture& texture) {
  return pack_rgba8(texture, encoder_frame_size({texture.width(), texture.height()}));
}

std::string frame_progress_line(std::string_view label, uint32_t index, float time,
                                float duration) {
  float percent = 100.0f;
  if (duration > 0.0f) {
    percent = time / duration * 100.0f;
    percent = percent < 0.0f ? 0.0f : (percent > 100.0f ? 100.0f : percent);
  }
  return fmt::format("{} export frame {}: {:.1f}% done\n", label, index, percent);
}

void print_frame_progress(std::string_view label, uint32_t index, float time, float duration) {
  std::fputs(frame_progress_line(label, index, time, duration).c_str(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> mp4_encoder_arguments(uint32_t width, uint32_t height, int32_t frame_rate,
                                               const std::filesystem::path& output) {
  return {"-f",       "rawvideo",
          "-vcodec",  "rawvideo",
          "-s",       fmt::format("{}x{}", width, height),
          "-r",       fmt::format("{}", frame_rate),
          "-pix_fmt", "rgba",
          "-i",       "pipe:0",
          "-c:v",     "libx264",
          "-pix_fmt", "yuv420p",
          "-y",       output.native()};
}

Task<Result<EncodedVideo>> encode_video(MovieRecipe recipe, Context context, int32_t frame_rate,
                                        std::string label, std::function<void(float)> on_progress,
                                        EncoderSettings settings) {
  const std::filesystem::path output = ZB_CO_TRY(context.scratch_file_path("mp4"));
  const float duration = recipe.duration();
  ZB_CO_TRY_VOID(check_frame_schedule(duration, frame_rate));

  auto first_lookup = recipe.image_recipe(0.0f, context);
  FrameResult first_found = co_await std::move(first_lookup);
  std::optional<ImageRecipe> first = ZB_CO_TRY(std::move(first_found));
  if (!first) co_return internal_error("Could not get image recipe for frame 0");
  const ColorRepresentation target = ZB_CO_TRY(
      ColorRepresentation::create(ColorProfile(ColorProfile::PNGSRGB{}), PixelEncoding::Encoded));
  auto first_render = render_frame(*first, target, context, 0);
  Result<PackedFrame> first_frame = co_await std::move(first_render);
  PackedFrame frame = ZB_CO_TRY(std::move(first_frame));
  first.reset();
  const FrameSize size = frame.size;
  const FrameSize sides = encoder_frame_size(size);

  // The encoder starts only now: its command line carries frame 0's size.
  const std::vector<std::string> arguments =
      mp4_encoder_arguments(sides.width, sides.height, frame_rate, output);
  ProcessOptions options;
  options.argv.push_back(settings.encoder);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.stdin_spec = StdioSpec::pipe();
  options.stdout_spec = StdioSpec::null();
  options.stderr_spec = StdioSpec::pipe();
  Result<ChildProcess> started = ChildProcess::spawn(std::move(options));
  if (!started) {
    fmt::print(stderr, "Failed to run ffmpeg: {}\n", tool_start_failure_text(started.error()));
    co_return fail(errors::FfmpegCommandFailed{});
  }
  ChildProcess process = std::move(*started);
  const StopWhenCancelled stop_when_cancelled(process, context.cancellation());
  const Encoder encoder{process, arguments, settings.stall_limit, context.cancellation()};
  // Drained from now on, so an encoder that talks a lot never stalls on a full pipe.
  if (!process.start_collecting(StdStream::Err, kKeptErrorOutput)) {
    co_return fail(errors::FfmpegCommandFailed{});
  }

  PendingWrite pending;
  for (uint32_t index = 0;; ++index) {
    const float time = frame_time(index, frame_rate);
    if (index > 0) {
      if (time >= duration) break;
      auto lookup = recipe.image_recipe(time, context);
      FrameResult found = co_await std::move(lookup);
      if (!found) {
        auto abandoning = abandon_encoder(encoder, pending, output);
        (void)co_await std::move(abandoning);
        co_return std::unexpected(std::move(found).error());
      }
      if (*found) {
        auto rendering = render_frame(**found, target, context, index);
        Result<PackedFrame> rendered = co_await std::move(rendering);
        found->reset();
        if (!rendered) {
          auto abandoning = abandon_encoder(encoder, pending, output);
          (void)co_await std::move(abandoning);
          co_return std::unexpected(std::move(rendered).error());
        }
        frame = std::move(*rendered);
        if (frame.size != size) {
          auto abandoning = abandon_encoder(encoder, pending, output);
          (void)co_await std::move(abandoning);
          co_return invalid_input(fmt::format("frame {} is {}x{}, but the video is {}x{}", index,
                                              frame.size.width, frame.size.height, size.width,
                                              size.height));
        }
      } else {
        frame.bytes.clear();  // no picture at this time: the frame is skipped
      }
    }
    if (!frame.bytes.empty()) {
      auto settling = settle(pending);
      Result<void> previous = co_await std::move(settling);
      if (!previous) {
        auto abandoning = abandon_encoder(encoder, pending, output);
        (void)co_await std::move(abandoning);
        co_return std::unexpected(std::move(previous).error());
      }
      auto spawned = spawn(context.thread_pool(),
                           write_frame(&process, std::move(frame.bytes), settings.stall_limit));
      frame.bytes = {};
      if (!spawned) {
        auto abandoning = abandon_encoder(encoder, pending, output);
        (void)co_await std::move(abandoning);
        co_return internal_error("could not spawn a task");
      }
      pending = std::move(*spawned);
    }
    print_frame_progress(label, index, time, duration);
    if (index > 0 && on_progress) on_progress(time / duration);
  }

  auto settling = settle(pending);
  Result<void> last = co_await std::move(settling);
  if (!last) {
    auto abandoning = abandon_encoder(encoder, pending, output);
    (void)co_await std::move(abandoning);
    co_return std::unexpected(std::move(last).error());
  }
  process.close_stdin();
  process.set_stall_limit(settings.stall_limit);
  // Its error output first: an encoder that exits but leaves a process holding the pipe is
  // judged by the stall limit until the pipe ends, and only then is its status final.
  auto collecting = process.collected(StdStream::Err);
  Result<Captured> errors = co_await std::move(collecting);
  auto waiting = process.wait();
  Result<ExitStatus> status = co_await std::move(waiting);
  if (encoder.cancel.stop_requested()) {
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    co_return fail(errors::Cancelled{});
  }
  if (!status) co_return fail(errors::FfmpegCommandFailed{});
  if (!status->success()) {
    print_encoder_failure(encoder, *status, errors ? error_text(*errors) : std::string());
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    co_return fail(errors::FfmpegCommandFailed{});
  }
  co_return EncodedVideo{output, size};
}

Task<Result<std::filesystem::path>> export_mp4_to_file(MovieRecipe recipe, Context context,
                                                       int32_t frame_rate,
                                                       std::function<void(float)> on_progress,
                                                       EncoderSettings settings) {
  auto encoding = encode_video(std::move(recipe), std::move(context), frame_rate, "MP4",
                               std::move(on_progress), std::move(settings));
  Result<EncodedVideo> encoded = co_await std::move(encoding);
  if (!encoded) co_return std::unexpected(std::move(encoded).error());
  co_return std::move(encoded->path);
}

Result<std::vector<uint8_t>> read_and_remove(const std::filesystem::path& path) {
  Result<std::vector<uint8_t>> bytes = read_whole_file(path.native(), kMaxExportedVideoBytes);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return bytes;
}

Task<Result<std::vector<uint8_t>>> export_mp4_bytes(MovieRecipe recipe, Context context,
                                                    int32_t frame_rate,
                                                    std::function<void(float)> on_progress,
                                                    EncoderSettings settings) {
  auto exporting = export_mp4_to_file(std::move(recipe), std::move(context), frame_rate,
                                      std::move(on_progress), std::move(settings));
  Result<std::filesystem::path> exported = co_await std::move(exporting);
  const std::filesystem::path path = ZB_CO_TRY(std::move(exported));
  co_return read_and_remove(path);
}

}  // namespace zanbrel
