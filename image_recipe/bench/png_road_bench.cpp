// Prints what the image main road costs on this machine for a 2048 x 2048 RGBA 8-bit PNG that it
// writes itself: decode, upload to the GPU, a colour inversion rendered as a recipe, readback
// and encode, each stage in milliseconds. Pillow (Debian's python3-pil, run as a child process)
// decodes, inverts and encodes the same file so that the totals can be compared. Figures only;
// nothing is asserted, and a failing stage is printed and ends the run with a non-zero status.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/pixel/readback.hpp"
#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kSide = 2048;
// The first run also compiles pipelines and fills the texture pool; the figures are medians of
// the runs after it.
constexpr int kTimedRuns = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Smooth gradients with a few bits of hashed noise, so that the deflate stream is neither
// trivial nor incompressible, and an alpha that varies across the image.
CPUTexture::Rows test_pattern() {
  PixelRows<PixelRGBAU8> rows(kSide, std::vector<PixelRGBAU8>(kSide));
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      uint32_t h = (x * 73856093u) ^ (y * 19349663u);
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      rows[y][x].c = {uint8_t((x >> 4) + (h & 15)), uint8_t((y >> 4) + ((h >> 4) & 15)),
                      uint8_t(((x + y) >> 5) + ((h >> 8) & 15)),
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

Result<void> write_source_png(const std::filesystem::path& path) {
  CPUTexture texture = ZB_TRY(CPUTexture::make(test_pattern()));
  std::vector<uint8_t> bytes;
  ZB_TRY_VOID(write_png(bytes, PngColorInfo{}, texture));
  return write_file(path, bytes);
}

struct StageTimes {
  std::array<double, 5> ms{};
  double total() const {
    double sum = 0;
    for (double m : ms) sum += m;
    return sum;
  }
};

constexpr std::array<const char*, 5> kStageNames = {
    "PNG decode", "upload to GPU texture", "invert recipe render", "readback to CPU texture",
    "PNG encode + write"};

// Pixels whose colour channels are not 255 minus the source's, or whose alpha changed, within
// half a step of 8 bits (the render may give 16-bit floats): the rendered road must be doing
// the work that is timed.
size_t wrong_pixels(const DecodedSamples& source, const CPUTexture& inverted) {
  if (inverted.width() != source.width || inverted.height() != source.height)
    return size_t{source.width} * source.height;
  size_t wrong = 0;
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < source.width; ++x) {
      const uint8_t* in = source.bytes.data() + (size_t{y} * source.width + x) * 4;
      auto out = inverted.rgba(int32_t(x), int32_t(y));
      if (!out) return size_t{source.width} * source.height;
      const std::array<float, 4> expected = {(255 - in[0]) / 255.0f, (255 - in[1]) / 255.0f,
                                             (255 - in[2]) / 255.0f, in[3] / 255.0f};
      for (size_t c = 0; c < 4; ++c) {
        if (std::abs((*out)[c] - expected[c]) > 0.5f / 255.0f) {
          ++wrong;
          break;
        }
      }
    }
  }
  return wrong;
}

// One pass down the road; `wrong` receives the count of wrongly inverted pixels.
Result<StageTimes> run_road(const Context& context, const std::filesystem::path& source,
                            const std::filesystem::path& target, size_t& wrong) {
  StageTimes t;
  auto start = Clock::now();
  DecodedPng decoded = ZB_TRY(decode_png_file(source.string()));
  t.ms[0] = ms_since(start);

  start = Clock::now();
  const DecodedSamples& s = decoded.samples;
  std::optional<std::span<const uint8_t>> palette, transparency;
  if (s.palette) palette = std::span<const uint8_t>(*s.palette);
  if (s.transparency) transparency = std::span<const uint8_t>(*s.transparency);
  TextureHandle uploaded = ZB_TRY(bytes_to_texture(
      context, s.bytes, s.width, s.height, s.color_type, s.bit_depth, palette, transparency));
  // The upload only submits its copy; waiting here keeps the copy out of the render's figure.
  if (auto waited = context.queue().wait_for_submitted_work(); !waited)
    return internal_error("upload did not finish");
  t.ms[1] = ms_since(start);

  start = Clock::now();
  ImageRecipe root = ImageRecipe::make<TextureRootOp>(
      std::make_shared<const TextureHandle>(std::move(uploaded)), ColorRepresentation::srgb());
  ImageRecipe inverted =
      ImageRecipe::make<ColorTransformerShaderOp>(ColorTransformerShaderOp::color_invert(root));
  RenderOutput output = ZB_TRY(block_on(ImageRecipe::render_to_texture(inverted, context)));
  if (!output.texture) return internal_error("the render gave no texture");
  t.ms[2] = ms_since(start);

  start = Clock::now();
  CPUTexture pixels = ZB_TRY(block_on(cpu_texture_from_gpu(context, (*output.texture)->texture())));
  t.ms[3] = ms_since(start);

  start = Clock::now();
  std::vector<uint8_t> encoded;
  ZB_TRY_VOID(write_png(encoded, decoded.color, pixels));
  ZB_TRY_VOID(write_file(target, encoded));
  t.ms[4] = ms_since(start);

  wrong = wrong_pixels(s, pixels);
  return t;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Pillow's side: decode (open + load), invert the colour channels through a lookup table that
// keeps alpha, encode + write; once with Pillow's default deflate level and once with level 1,
// the level our encoder uses. Prints one line per setting: "<level> <decode> <invert> <encode>"
// in milliseconds, medians of the timed runs after one warm-up.
constexpr const char* kPillowScript = R"(
import sys, time
from PIL import Image
source, target, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
lut = [255 - i for i in range(256)] * 3 + list(range(256))
for level in ("default", 1):
    times = []
    for run in range(runs + 1):
        t0 = time.perf_counter()
        im = Image.open(source)
        im.load()
        t1 = time.perf_counter()
        out = im.point(lut)
        t2 = time.perf_counter()
        if level == "default":
            out.save(target, "PNG")
        else:
            out.save(target, "PNG", compress_level=level)
        t3 = time.perf_counter()
        if run:
            times.append(((t1 - t0) * 1e3, (t2 - t1) * 1e3, (t3 - t2) * 1e3))
    med = [sorted(column)[len(column) // 2] for column in zip(*times)]
    print(level, *("%.3f" % m for m in med))
)";

struct PillowTimes {
  std::string level;
  double decode = 0, invert = 0, encode = 0;
  double total() const { return decode + invert + encode; }
};

std::vector<PillowTimes> run_pillow(const std::filesystem::path& dir,
                                    const std::filesystem::path& source) {
  const std::filesystem::path script = dir / "pillow_road.py";
  {
    std::ofstream out(script);
    out << kPillowScript;
  }
  const std::string command =
      fmt::format("/usr/bin/python3 '{}' '{}' '{}' {}", script.string(), source.string(),
                  (dir / "pillow_out.png").string(), kTimedRuns);
  std::vector<PillowTimes> results;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return results;
  std::array<char, 256> line{};
  while (std::fgets(line.data(), int(line.size()), pipe)) {
    std::array<char, 32> level{};
    PillowTimes p;
    if (std::sscanf(line.data(), "%31s %lf %lf %lf", level.data(), &p.decode, &p.invert,
                    &p.encode) == 4) {
      p.level = level.data();
      results.push_back(p);
    }
  }
  pclose(pipe);
  return results;
}

int run() {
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

  const std::filesystem::path source = dir / "source.png";
  if (auto written = write_source_png(source); !written) {
    std::printf("writing the source PNG failed: %s\n", written.error().message().c_str());
    return 1;
  }
  std::printf("source: %ux%u RGBA 8-bit PNG, %ju bytes\n", kSide, kSide,
              std::uintmax_t(std::filesystem::file_size(source)));

  auto made = block_on(Context::create(dir.string()));
  if (!made) {
    std::printf("no GPU context: %s\n", made.error().message().c_str());
    return 1;
  }
  const Context context = std::move(*made);

  std::vector<std::vector<double>> stage_ms(kStageNames.size());
  std::vector<double> totals;
  for (int run = 0; run <= kTimedRuns; ++run) {
    size_t wrong = 0;
    auto times = run_road(context, source, dir / "road_out.png", wrong);
    if (!times) {
      std::printf("road failed: %s\n", times.error().message().c_str());
      return 1;
    }
    if (wrong) std::printf("run %d: %zu pixels not inverted as expected\n", run, wrong);
    if (run == 0) {
      std::printf("first run (pipelines compiled, pool filled): %.1f ms\n", times->total());
      continue;
    }
    for (size_t i = 0; i < kStageNames.size(); ++i) stage_ms[i].push_back(times->ms[i]);
    totals.push_back(times->total());
  }
  std::printf("road output: %ju bytes\n",
              std::uintmax_t(std::filesystem::file_size(dir / "road_out.png")));

  std::printf("\nmedians of %d runs, milliseconds\n", kTimedRuns);
  for (size_t i = 0; i < kStageNames.size(); ++i)
    std::printf("  %-26s %9.1f\n", kStageNames[i], median(stage_ms[i]));
  const double road_total = median(totals);
  std::printf("  %-26s %9.1f\n", "road total", road_total);

  std::vector<PillowTimes> pillow = run_pillow(dir, source);
  if (pillow.empty()) {
    std::printf("\nPillow did not run (is python3-pil installed?)\n");
    return 1;
  }
  for (const PillowTimes& p : pillow) {
    std::printf(
        "\nPillow, deflate level %s: decode %.1f, invert %.1f, encode + write %.1f, total %.1f "
        "ms\n",
        p.level.c_str(), p.decode, p.invert, p.encode, p.total());
    std::printf("  road / Pillow: %.2fx (target: at most 3x)\n", road_total / p.total());
  }
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() { return zanbrel::run(); }
