// Prints what a colour median costs on this machine over an RGBA 8-bit image that it writes itself
// (2048 pixels square by default) for square windows of 3, 5 and 7 pixels: the engine's render and
// readback of the filtered texture, beside Pillow's MedianFilter (Debian's python3-pil, on the
// decoded image, every band filtered) and the libvips command line's median (`vips rank` at the
// middle index: decode, filter and a write to its own format; `vips copy` to the same format is
// printed too, for what the command costs without the filter), in the same run, with the ratios. A
// few hundred pixels away from the border are checked against a median computed here, so that a
// fast figure is known to be a right one. Figures only; nothing is asserted.
//
//   median_bench [SIDE [WINDOW...]]     defaults: 2048, windows 3 5 7
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/builders/detail_builders.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/scratch_directory.hpp"

namespace zanbrel {
namespace {

using bench::Clock;
using bench::ms_since;
// The engine's first run also compiles the pipeline; every figure is the median of the runs
// after one warm-up.
constexpr int kTimedRuns = 3;

// Gradients with a hashed noise of 64 levels, so that most windows hold many different values.
std::vector<uint8_t> test_pattern(uint32_t side) {
  std::vector<uint8_t> bytes(size_t{side} * side * 4);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t h = bench::hashed_noise(x, y);
      uint8_t* p = bytes.data() + (size_t{y} * side + x) * 4;
      p[0] = uint8_t((x >> 4) + (h & 63));
      p[1] = uint8_t((y >> 4) + ((h >> 6) & 63));
      p[2] = uint8_t(((x + y) >> 5) + ((h >> 12) & 63));
      p[3] = uint8_t(255 - (((x ^ y) >> 5) & 63));
    }
  }
  return bytes;
}

Result<void> write_png_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                            uint32_t side) {
  PixelRows<PixelRGBAU8> rows(side, std::vector<PixelRGBAU8>(side));
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      for (size_t c = 0; c < 4; ++c) rows[y][x].c[c] = bytes[(size_t{y} * side + x) * 4 + c];
  CPUTexture texture = ZB_TRY(CPUTexture::make(std::move(rows)));
  std::vector<uint8_t> encoded;
  ZB_TRY_VOID(write_png(encoded, PngColorInfo{}, texture));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
  out.close();
  if (!out) return invalid_input(fmt::format("could not write {}", path.string()));
  return {};
}

// Pixels on a coarse grid, the window inside the image, whose colour channels differ from the
// window's median by more than half an 8-bit step.
size_t wrong_pixels(const std::vector<uint8_t>& source, uint32_t side, int window,
                    const CPUTexture& result) {
  const int reach = window / 2;
  size_t wrong = 0;
  std::vector<uint8_t> values;
  for (int y = reach; y < int(side) - reach; y += 61) {
    for (int x = reach; x < int(side) - reach; x += 59) {
      auto got = result.rgba(x, y);
      if (!got) return size_t{side} * side;
      for (size_t c = 0; c < 3; ++c) {
        values.clear();
        for (int j = -reach; j <= reach; ++j)
          for (int i = -reach; i <= reach; ++i)
            values.push_back(source[(size_t(y + j) * side + size_t(x + i)) * 4 + c]);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        if (std::abs((*got)[c] * 255.0f - values[values.size() / 2]) > 0.5f) {
          ++wrong;
          break;
        }
      }
    }
  }
  return wrong;
}

// The render alone and with the readback of its texture, in ms.
struct EngineTimes {
  double render = 0;
  double with_readback = 0;
};

// One filtered render: upload (not timed; a new texture each run keeps the context's result cache
// out of the figure), then the median's render and the readback of its texture.
Result<EngineTimes> engine_run(const Context& context, const std::vector<uint8_t>& source,
                               uint32_t side, int window, size_t* wrong) {
  TextureHandle uploaded = ZB_TRY(bytes_to_texture(context, source, side, side, ColorType::RGBAlpha,
                                                   8, std::nullopt, std::nullopt));
  if (auto waited = context.queue().wait_for_submitted_work(); !waited)
    return internal_error("upload did not finish");
  const auto start = Clock::now();
  ImageRecipe root = ImageRecipe::make<TextureRootOp>(
      std::make_shared<const TextureHandle>(std::move(uploaded)), ColorRepresentation::srgb());
  ImageRecipe filtered = ZB_TRY(builders::median(root, context, (window + 1) / 2));
  RenderOutput output = ZB_TRY(block_on(ImageRecipe::render_to_texture(filtered, context)));
  if (!output.texture) return internal_error("the render gave no texture");
  EngineTimes times;
  times.render = ms_since(start);
  CPUTexture pixels = ZB_TRY(block_on(cpu_texture_from_gpu(context, (*output.texture)->texture())));
  times.with_readback = ms_since(start);
  if (wrong) *wrong = wrong_pixels(source, side, window, pixels);
  return times;
}

// Pillow: the decoded image filtered per window size; prints "<window> <median ms>".
constexpr const char* kPillowScript = R"(
import sys, time
from PIL import Image, ImageFilter
source, runs = sys.argv[1], int(sys.argv[2])
im = Image.open(source)
im.load()
for window in sys.argv[3:]:
    times = []
    for run in range(runs + 1):
        t0 = time.perf_counter()
        im.filter(ImageFilter.MedianFilter(int(window)))
        if run:
            times.append((time.perf_counter() - t0) * 1e3)
    print(window, "%.1f" % sorted(times)[len(times) // 2], flush=True)
)";

// A command line's wall time in ms, run to its end with its output discarded; 0 when it failed.
double run_command_ms(const std::vector<std::string>& args) {
  const bench::ChildRun run = bench::run_command(args);
  return run.ok ? run.ms : 0;
}

double command_median_ms(const std::vector<std::string>& args) {
  std::vector<double> times;
  for (int run = 0; run <= kTimedRuns; ++run) {
    const double ms = run_command_ms(args);
    if (ms == 0) return 0;
    if (run) times.push_back(ms);
  }
  return bench::median(times);
}

std::vector<std::pair<int, double>> pillow_ms(const std::filesystem::path& dir,
                                              const std::filesystem::path& source,
                                              const std::vector<int>& windows) {
  const std::filesystem::path script = dir / "pillow_median.py";
  {
    std::ofstream out(script);
    out << kPillowScript;
  }
  std::string command =
      fmt::format("/usr/bin/python3 '{}' '{}' {}", script.string(), source.string(), kTimedRuns);
  for (int w : windows) command += fmt::format(" {}", w);
  std::vector<std::pair<int, double>> figures;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return figures;
  int window = 0;
  double ms = 0;
  while (std::fscanf(pipe, "%d %lf", &window, &ms) == 2) figures.emplace_back(window, ms);
  pclose(pipe);
  return figures;
}

int run(uint32_t side, const std::vector<int>& windows) {
  auto scratch = ScratchDirectory::create();
  if (!scratch) {
    std::printf("no scratch folder: %s\n", scratch.error().message().c_str());
    return 1;
  }
  const std::filesystem::path& dir = scratch->path();

  const std::vector<uint8_t> source = test_pattern(side);
  const std::filesystem::path png = dir / "source.png";
  if (auto written = write_png_file(png, source, side); !written) {
    std::printf("writing the source PNG failed: %s\n", written.error().message().c_str());
    return 1;
  }
  auto made = block_on(Context::create(dir.string()));
  if (!made) {
    std::printf("no GPU context: %s\n", made.error().message().c_str());
    return 1;
  }
  const Context context = std::move(*made);
  std::printf("%ux%u RGBA 8-bit; medians of %d runs after one warm-up; engine pool workers %zu\n",
              side, side, kTimedRuns, context.thread_pool().worker_count());
  std::printf(
      "engine: render + readback of an uploaded texture; Pillow: filter of the decoded\n"
      "image; vips: the whole command (decode, filter, write .v)\n\n");

  const std::vector<std::pair<int, double>> pillow = pillow_ms(dir, png, windows);
  const std::string vips_out = (dir / "out.v").string();
  const double copy_ms = command_median_ms({"vips", "copy", png.string(), vips_out});
  std::printf("vips copy (decode and write .v, no filter) %.1f ms\n\n", copy_ms);
  std::printf(
      "engine ms: render and readback (render alone in brackets); first: the first run,\n"
      "pipeline compilation included\n\n");
  std::printf("%-8s%10s%20s%12s%10s%15s%13s\n", "window", "first ms", "engine ms", "Pillow ms",
              "vips ms", "engine/Pillow", "engine/vips");
  int status = 0;
  for (int window : windows) {
    std::vector<double> times, render_times;
    double first = 0;
    size_t wrong = 0;
    for (int r = 0; r <= kTimedRuns; ++r) {
      auto ms = engine_run(context, source, side, window, r == 0 ? &wrong : nullptr);
      if (!ms) {
        std::printf("%dx%d: the engine's run failed: %s\n", window, window,
                    ms.error().message().c_str());
        return 1;
      }
      if (r == 0) {
        first = ms->with_readback;
      } else {
        times.push_back(ms->with_readback);
        render_times.push_back(ms->render);
      }
    }
    const double engine = bench::median(times);
    double pil = 0;
    for (const auto& [w, ms] : pillow)
      if (w == window) pil = ms;
    const double vips =
        command_median_ms({"vips", "rank", png.string(), vips_out, fmt::format("{}", window),
                           fmt::format("{}", window), fmt::format("{}", window * window / 2)});
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-8s%10.1f%20s%12.1f%10.1f%15.2f%13.2f\n",
                fmt::format("{}x{}", window, window).c_str(), first,
                fmt::format("{:.1f} ({:.1f})", engine, bench::median(render_times)).c_str(), pil,
                vips, ratio(engine, pil), ratio(engine, vips));
    if (wrong) {
      std::printf("  %zu checked pixels differ from the median computed here\n", wrong);
      status = 1;
    }
  }
  std::printf("\ntarget: 5x5 within 2x Pillow's time\n");
  return status;
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  const uint32_t side = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 2048;
  std::vector<int> windows;
  for (int i = 2; i < argc; ++i) windows.push_back(std::atoi(argv[i]));
  if (windows.empty()) windows = {3, 5, 7};
  return zanbrel::run(side, windows);
}
