// Prints what the image main road costs on this machine for an RGBA 8-bit PNG that it writes
// itself (2048 and 4096 pixels square): decode, upload to the GPU, a contrast and negative
// rendered as a recipe, readback and encode (in strips, as a composition's PNG bytes are made),
// each stage in milliseconds, and the process's peak
// memory. The same job runs in the same run through Pillow (Debian's python3-pil) and through
// the libvips command line (libvips-tools), each on every core and pinned to two (taskset), so
// that the ratios compare like with like on a machine that may be busy. The engine's side runs
// in a child process per size and pinning, so that each peak is its own. Figures only; nothing
// is asserted, and a failing stage is printed and ends the run with a non-zero status.
//
//   png_road_bench [SIDE...]     sizes to measure (default 2048 4096)
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/png/png_from_gpu.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using bench::ChildRun;
using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::output_lines;
using bench::run_command;
using bench::status_kb;
// The first run also compiles pipelines and fills the texture pool; the figures are medians of
// the runs after it.
constexpr int kTimedRuns = 5;
// Contrast around mid-grey, then the negative; alpha is kept.
constexpr float kContrast = 1.25f;

// Starts the kernel's peak resident figure (VmHWM) afresh from the current one, so that the next
// reading is the peak of what ran in between.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Smooth gradients with a few bits of hashed noise, so that the deflate stream is neither
// trivial nor incompressible, and an alpha that varies across the image.
CPUTexture::Rows test_pattern(uint32_t side) {
  PixelRows<PixelRGBAU8> rows(side, std::vector<PixelRGBAU8>(side));
  const uint32_t shift = side > 2048 ? 5 : 4;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t h = bench::hashed_noise(x, y);
      rows[y][x].c = {uint8_t((x >> shift) + (h & 15)), uint8_t((y >> shift) + ((h >> 4) & 15)),
                      uint8_t(((x + y) >> (shift + 1)) + ((h >> 8) & 15)),
                      uint8_t(255 - (((x ^ y) >> 5) & 63))};
    }
  }
  return rows;
}

Result<void> write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) return invalid_input(fmt::format("could not write {}", path.string()));
  return {};
}

Result<void> write_source_png(const std::filesystem::path& path, uint32_t side) {
  CPUTexture texture = ZB_TRY(CPUTexture::make(test_pattern(side)));
  std::vector<uint8_t> bytes;
  ZB_TRY_VOID(write_png(bytes, PngColorInfo{}, texture));
  return write_file(path, bytes);
}

constexpr std::array<const char*, 5> kStageNames = {"PNG decode", "upload to GPU texture",
                                                    "contrast + negative render",
                                                    "readback + PNG encode (pool)", "write file"};

// Minor page faults of the process so far: first touches of fresh memory. On some virtual
// machines each costs tens of microseconds, far more than the copy that makes it.
double minor_faults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

struct StageTimes {
  std::array<double, kStageNames.size()> ms{};
  std::array<double, kStageNames.size()> resident_kb{};  // after each stage
  std::array<double, kStageNames.size()> peak_kb{};      // the highest during each stage
  std::array<double, kStageNames.size()> faults{};       // minor page faults in each stage
  double total() const {
    double sum = 0;
    for (double m : ms) sum += m;
    return sum;
  }
};

// The render keeps values outside [0, 1] (its target is a float texture); the PNG writer clamps.
float contrast_negative(float unit) { return 1.0f - (kContrast * (unit - 0.5f) + 0.5f); }

// Pixels whose colour channels differ from the contrast-then-negative of the source's, or whose
// alpha changed, by more than one 8-bit step: the rendered road must be doing the timed work.
size_t wrong_pixels(const DecodedSamples& source, const CPUTexture& result) {
  if (result.width() != source.width || result.height() != source.height)
    return size_t{source.width} * source.height;
  size_t wrong = 0;
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < source.width; ++x) {
      const uint8_t* in = source.bytes.data() + (size_t{y} * source.width + x) * 4;
      auto out = result.rgba(int32_t(x), int32_t(y));
      if (!out) return size_t{source.width} * source.height;
      const std::array<float, 4> expected = {contrast_negative(in[0] / 255.0f),
                                             contrast_negative(in[1] / 255.0f),
                                             contrast_negative(in[2] / 255.0f), in[3] / 255.0f};
      for (size_t c = 0; c < 4; ++c) {
        if (std::abs((*out)[c] - expected[c]) > 1.0f / 255.0f) {
          ++wrong;
          break;
        }
      }
    }
  }
  return wrong;
}

// One pass down the road; `wrong` receives the count of wrongly rendered pixels when `check`.
Result<StageTimes> run_road(const Context& context, const std::filesystem::path& source,
                            const std::filesystem::path& target, bool check, size_t& wrong) {
  StageTimes t;
  Clock::time_point start;
  double faults_before = 0;
  auto begin_stage = [&] {
    reset_peak();
    faults_before = minor_faults();
    start = Clock::now();
  };
  auto end_stage = [&](size_t i) {
    t.ms[i] = ms_since(start);
    t.faults[i] = minor_faults() - faults_before;
    t.resident_kb[i] = status_kb("VmRSS");
    t.peak_kb[i] = status_kb("VmHWM");
  };
  begin_stage();
  DecodedPng decoded = ZB_TRY(decode_png_file(source.string()));
  end_stage(0);

  begin_stage();
  const DecodedSamples& s = decoded.samples;
  std::optional<std::span<const uint8_t>> palette, transparency;
  if (s.palette) palette = std::span<const uint8_t>(*s.palette);
  if (s.transparency) transparency = std::span<const uint8_t>(*s.transparency);
  TextureHandle uploaded = ZB_TRY(bytes_to_texture(
      context, s.bytes, s.width, s.height, s.color_type, s.bit_depth, palette, transparency));
  // The upload only submits its copy; waiting here keeps the copy out of the render's figure.
  if (auto waited = context.queue().wait_for_submitted_work(); !waited)
    return internal_error("upload did not finish");
  // The samples are not needed after the upload, as in a graph, where the decoded value goes
  // once its last reader has run; only the check compares against them.
  DecodedSamples kept_for_check;
  if (check) kept_for_check = std::move(decoded.samples);
  decoded.samples = DecodedSamples{};
  end_stage(1);

  begin_stage();
  ImageRecipe root = ImageRecipe::make<TextureRootOp>(
      std::make_shared<const TextureHandle>(std::move(uploaded)), ColorRepresentation::srgb());
  SquareMatrix4 scale = SquareMatrix4::identity();
  for (size_t i = 0; i < 3; ++i) scale(i, i) = kContrast;
  const float lift = 0.5f * (1.0f - kContrast);
  ImageRecipe scaled = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::linear_transform(root, scale));
  ImageRecipe contrasted = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::color_add(scaled, {lift, lift, lift, 0.0f}));
  ImageRecipe negative = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::color_invert(contrasted));
  RenderOutput output = ZB_TRY(block_on(ImageRecipe::render_to_texture(negative, context)));
  if (!output.texture) return internal_error("the render gave no texture");
  end_stage(2);

  begin_stage();
  std::vector<uint8_t> encoded;
  ZB_TRY_VOID(
      block_on(write_png_from_gpu(encoded, decoded.color, context, (*output.texture)->texture())));
  end_stage(3);

  begin_stage();
  ZB_TRY_VOID(write_file(target, encoded));
  end_stage(4);

  if (!check) return t;
  // The check: the pixels of a whole readback, and the same file from them on one thread.
  CPUTexture pixels = ZB_TRY(block_on(cpu_texture_from_gpu(context, (*output.texture)->texture())));
  std::vector<uint8_t> one_thread;
  ZB_TRY_VOID(write_png(one_thread, decoded.color, pixels));
  if (one_thread != encoded) return internal_error("the strips and one thread encoded differently");
  wrong = wrong_pixels(kept_for_check, pixels);
  return t;
}

// The engine's side, in a child process: prints "stage <name>|<median ms>" lines, then
// "total <ms>", "base-kb <kB>", "peak-kb <kB>", "bytes <n>".
int run_engine_child(const std::filesystem::path& source, const std::filesystem::path& dir) {
  auto made = block_on(Context::create(dir.string()));
  if (!made) {
    std::printf("error no GPU context: %s\n", made.error().message().c_str());
    return 1;
  }
  const Context context = std::move(*made);
  std::printf("base-kb %.0f\n", status_kb("VmRSS"));
  std::printf("workers %zu\n", context.thread_pool().worker_count());

  std::vector<std::vector<double>> stage_ms(kStageNames.size()), stage_faults(kStageNames.size());
  std::vector<double> totals;
  std::array<double, kStageNames.size()> last_resident_kb{}, stage_peak_kb{};
  // The peak over every stage of every run, the first included; the check after the first run
  // is not part of the job and stays out of it.
  double job_peak_kb = status_kb("VmHWM");
  const std::filesystem::path target = dir / fmt::format("road_out_{}.png", getpid());
  for (int run = 0; run <= kTimedRuns; ++run) {
    size_t wrong = 0;
    auto times = run_road(context, source, target, run == 0, wrong);
    if (!times) {
      std::printf("error road failed: %s\n", times.error().message().c_str());
      return 1;
    }
    if (wrong) std::printf("error %zu pixels not rendered as expected\n", wrong);
    for (double kb : times->peak_kb) job_peak_kb = std::max(job_peak_kb, kb);
    if (run == 0) {
      std::printf("first %.1f %.0f\n", times->total(),
                  *std::max_element(times->peak_kb.begin(), times->peak_kb.end()));
      continue;
    }
    for (size_t i = 0; i < kStageNames.size(); ++i) {
      stage_ms[i].push_back(times->ms[i]);
      stage_faults[i].push_back(times->faults[i]);
    }
    totals.push_back(times->total());
    last_resident_kb = times->resident_kb;
    for (size_t i = 0; i < kStageNames.size(); ++i)
      stage_peak_kb[i] = std::max(stage_peak_kb[i], times->peak_kb[i]);
  }
  for (size_t i = 0; i < kStageNames.size(); ++i)
    std::printf("stage %s|%.1f|%.0f|%.0f|%.0f\n", kStageNames[i], median(stage_ms[i]),
                last_resident_kb[i] / 1024, stage_peak_kb[i] / 1024, median(stage_faults[i]));
  std::printf("total %.1f\n", median(totals));
  std::printf("peak-kb %.0f\n", job_peak_kb);
  // Freed heap that malloc keeps (in every thread's arena) counts as resident until reused.
  const struct mallinfo2 heap = mallinfo2();
  std::printf("heap-kept-kb %.0f\n", double(heap.fordblks) / 1024);
  std::printf("resident-kb %.0f\n", status_kb("VmRSS"));
  std::printf("bytes %ju\n", std::uintmax_t(std::filesystem::file_size(target)));
  std::filesystem::remove(target);
  return 0;
}

// Pillow's side: decode (open + load), contrast and negative of the colour channels through one
// lookup table that keeps alpha, encode + write; with Pillow's default deflate level and with
// level 1. Prints "<level> <total ms> <peak kB>", medians of the timed runs after one warm-up.
constexpr const char* kPillowScript = R"(
import resource, sys, time
from PIL import Image
source, target, runs, contrast = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
def curve(i):
    v = min(max(contrast * (i / 255 - 0.5) + 0.5, 0.0), 1.0)
    return round((1 - v) * 255)
lut = [curve(i) for i in range(256)] * 3 + list(range(256))
for level in ("default", 1):
    times = []
    for run in range(runs + 1):
        t0 = time.perf_counter()
        im = Image.open(source)
        im.load()
        out = im.point(lut)
        if level == "default":
            out.save(target, "PNG")
        else:
            out.save(target, "PNG", compress_level=level)
        if run:
            times.append((time.perf_counter() - t0) * 1e3)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(level, "%.1f" % sorted(times)[len(times) // 2], peak, flush=True)
)";

struct Side {
  double engine_ms = 0, engine_peak_kb = 0;
  double pillow_default_ms = 0, pillow_level1_ms = 0, pillow_peak_kb = 0;
  double vips_ms = 0, vips_peak_kb = 0;
};

// One size under one pinning ("" for every core, else a taskset CPU list).
std::optional<Side> measure(const std::filesystem::path& dir, const std::filesystem::path& source,
                            const std::string& cpus) {
  const std::string pin = cpus.empty() ? "" : fmt::format("taskset -c {} ", cpus);
  Side side;
  std::printf("\n-- %s --\n", cpus.empty() ? "every core" : ("pinned to CPUs " + cpus).c_str());

  bool engine_ok = false;
  for (const std::string& line : output_lines(fmt::format(
           "{}/proc/{}/exe --child '{}' '{}'", pin, getpid(), source.string(), dir.string()))) {
    char key[64] = {};
    double value = 0;
    if (line.starts_with("stage ")) {
      const size_t bar = line.find('|');
      const size_t second = line.find('|', bar + 1);
      const size_t third = line.find('|', second + 1);
      const size_t fourth = line.find('|', third + 1);
      std::printf(
          "  engine %-28s %9.1f ms   resident after it %4.0f MiB, peak in it %4.0f MiB, "
          "%6.0f page faults\n",
          line.substr(6, bar - 6).c_str(), std::strtod(line.c_str() + bar + 1, nullptr),
          std::strtod(line.c_str() + second + 1, nullptr),
          std::strtod(line.c_str() + third + 1, nullptr),
          std::strtod(line.c_str() + fourth + 1, nullptr));
    } else if (line.starts_with("error")) {
      std::printf("  engine %s\n", line.c_str());
    } else if (std::sscanf(line.c_str(), "%63s %lf", key, &value) == 2) {
      const std::string k = key;
      if (k == "total") {
        side.engine_ms = value;
        engine_ok = true;
        std::printf("  engine %-28s %9.1f ms\n", "total", value);
      } else if (k == "peak-kb") {
        side.engine_peak_kb = value;
      } else if (k == "heap-kept-kb") {
        std::printf("  engine freed heap kept by malloc at the end %.0f MiB\n", value / 1024);
      } else if (k == "resident-kb") {
        std::printf("  engine resident at the end %.0f MiB\n", value / 1024);
      } else if (k == "base-kb") {
        std::printf("  engine resident after context creation %.0f MiB\n", value / 1024);
      } else if (k == "first") {
        double first_peak_kb = 0;
        std::sscanf(line.c_str(), "%*s %*f %lf", &first_peak_kb);
        std::printf("  engine first run (pipelines compiled, pool filled) %.1f ms, peak %.0f MiB\n",
                    value, first_peak_kb / 1024);
      } else if (k == "workers") {
        std::printf("  engine pool workers %.0f\n", value);
      } else if (k == "bytes") {
        std::printf("  engine output %.0f bytes\n", value);
      }
    }
  }
  if (!engine_ok) return std::nullopt;

  const std::filesystem::path script = dir / "pillow_road.py";
  for (const std::string& line : output_lines(fmt::format(
           "{}/usr/bin/python3 '{}' '{}' '{}' {} {}", pin, script.string(), source.string(),
           (dir / "pillow_out.png").string(), kTimedRuns, kContrast))) {
    char level[32] = {};
    double ms = 0, peak = 0;
    if (std::sscanf(line.c_str(), "%31s %lf %lf", level, &ms, &peak) != 3) continue;
    if (std::string(level) == "default")
      side.pillow_default_ms = ms;
    else
      side.pillow_level1_ms = ms;
    side.pillow_peak_kb = peak;
  }

  // libvips: one linear step does contrast and negative on the colour bands, keeping alpha.
  const float a = -kContrast, b = 1.0f - (0.5f - 0.5f * kContrast);
  std::vector<std::string> vips = {"vips",
                                   "linear",
                                   "--uchar",
                                   source.string(),
                                   (dir / "vips_out.png").string(),
                                   "--",
                                   fmt::format("{} {} {} 1", a, a, a),
                                   fmt::format("{0} {0} {0} 0", b * 255.0f)};
  if (!cpus.empty()) vips.insert(vips.begin(), {"taskset", "-c", cpus});
  std::vector<double> vips_ms;
  for (int run = 0; run <= kTimedRuns; ++run) {
    ChildRun r = run_command(vips);
    if (!r.ok) break;
    if (run) vips_ms.push_back(r.ms);
    side.vips_peak_kb = std::max(side.vips_peak_kb, r.peak_kb);
  }
  side.vips_ms = median(vips_ms);

  auto ratio = [](double engine, double other) { return other > 0 ? engine / other : 0.0; };
  std::printf("  Pillow default level %9.1f ms   level 1 %9.1f ms   peak %6.0f MiB\n",
              side.pillow_default_ms, side.pillow_level1_ms, side.pillow_peak_kb / 1024);
  std::printf("  libvips command line %9.1f ms                        peak %6.0f MiB\n",
              side.vips_ms, side.vips_peak_kb / 1024);
  std::printf("  engine               %9.1f ms                        peak %6.0f MiB\n",
              side.engine_ms, side.engine_peak_kb / 1024);
  std::printf("  engine / Pillow default %.2fx (target at most 0.75x), / Pillow level 1 %.2fx\n",
              ratio(side.engine_ms, side.pillow_default_ms),
              ratio(side.engine_ms, side.pillow_level1_ms));
  std::printf("  engine / libvips %.2fx (target at most 1.5x)\n",
              ratio(side.engine_ms, side.vips_ms));
  return side;
}

int run_parent(std::vector<uint32_t> sides) {
  std::error_code ec;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("png_road_bench_{}", getpid());
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::printf("could not make %s\n", dir.c_str());
    return 1;
  }
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } cleanup{dir};
  {
    std::ofstream out(dir / "pillow_road.py");
    out << kPillowScript;
  }
  std::printf("medians of %d runs after one warm-up; the other programs run in the same run\n",
              kTimedRuns);
  int status = 0;
  for (uint32_t side : sides) {
    const std::filesystem::path source = dir / fmt::format("source_{}.png", side);
    if (auto written = write_source_png(source, side); !written) {
      std::printf("writing the source PNG failed: %s\n", written.error().message().c_str());
      return 1;
    }
    std::printf("\n== %ux%u RGBA 8-bit PNG, %ju bytes ==\n", side, side,
                std::uintmax_t(std::filesystem::file_size(source)));
    const size_t peak_target_mib = side <= 2048 ? 200 : 600;
    for (const char* cpus : {"", "0,1"}) {
      auto measured = measure(dir, source, cpus);
      if (!measured) {
        std::printf("  the engine's run failed\n");
        status = 1;
        continue;
      }
      std::printf("  engine peak memory target: at most %zu MiB\n", peak_target_mib);
    }
  }
  return status;
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child")
    return zanbrel::run_engine_child(argv[2], argv[3]);
  std::vector<uint32_t> sides;
  for (int i = 1; i < argc; ++i) sides.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
  if (sides.empty()) sides = {2048, 4096};
  return zanbrel::run_parent(sides);
}
