// Prints what long chains of composition nodes cost on this machine: chains of 1,000, 4,000 and
// 16,000 nodes (a brightness adjustment, a horizontal flip and a 3x3 box blur in turn) over a
// tiny image and over a 512x512 one, each executed as a graph (the recipe built, nothing drawn),
// then rendered to a texture. Every case runs in a child process of its own, so that each peak
// of resident memory (VmHWM) is its own; a case whose render fails (a render larger than the
// machine's memory allows is refused) or does not finish in time is printed as such and the run
// goes on. Figures only; nothing is asserted.
//
//   image_recipe_chain_bench [SECONDS]   the time each case may take (default 300)
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graph/src/graph.hpp"
#include "graph/src/handle.hpp"
#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/image_recipe/image_recipe.hpp"
#include "image_recipe/src/png/png_write.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using bench::Clock;
using bench::ms_since;
using bench::output_lines;
using bench::status_kb;

constexpr std::array<int, 3> kLengths = {1000, 4000, 16000};
struct Size {
  uint32_t width;
  uint32_t height;
};
constexpr std::array<Size, 2> kSizes = {Size{7, 3}, Size{512, 512}};

// An opaque RGBA 8-bit PNG with gradients, so that flips and blurs change the pixels.
Result<std::vector<uint8_t>> source_png(Size size) {
  PixelRows<PixelRGBAU8> rows(size.height, std::vector<PixelRGBAU8>(size.width));
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      rows[y][x].c = {uint8_t(x * 255 / size.width), uint8_t(y * 255 / size.height),
                      uint8_t((x + y) & 255), 255};
  CPUTexture texture = ZB_TRY(CPUTexture::make(std::move(rows)));
  std::vector<uint8_t> bytes;
  ZB_TRY_VOID(write_png(bytes, PngColorInfo{}, texture));
  return bytes;
}

// `length` nodes over the decoded image, each over the last.
Graph chain(std::vector<uint8_t> png, int length) {
  Graph g = Graph::composition_from_image(
      Graph::image_from_bytes(Graph::bytes_constant(Bytes::make(std::move(png)))));
  const Graph brightness = Graph::float_constant(0.01f);
  const Graph blur_dimension = Graph::int_constant(1);
  for (int i = 0; i < length; ++i) {
    switch (i % 3) {
      case 0:
        g = Graph::composition_brightness_adjust(g, brightness);
        break;
      case 1:
        g = Graph::composition_flip_horizontal(g);
        break;
      default:
        g = Graph::composition_box_blur(g, blur_dimension);
    }
  }
  return g;
}

// One case, in the child: prints "base-kb", "execute-ms", "execute-peak-kb", then "render-ms"
// or "render-error <message>", then "peak-kb". Each line is flushed, so that a case stopped by
// its time limit still reports what it finished.
int run_child(Size size, int length, const std::string& dir) {
  auto made = block_on(Context::create(dir));
  if (!made) {
    std::printf("error no GPU context: %s\n", made.error().message().c_str());
    return 1;
  }
  const Context context = std::move(*made);
  std::printf("base-kb %.0f\n", status_kb("VmRSS"));
  auto png = source_png(size);
  if (!png) {
    std::printf("error source PNG: %s\n", png.error().message().c_str());
    return 1;
  }
  const Graph graph = chain(std::move(*png), length);
  std::fflush(stdout);

  auto start = Clock::now();
  Result<Type> value = Graph::execute_blocking(graph, context, Handle::create());
  const double execute_ms = ms_since(start);
  if (!value) {
    std::printf("error execute: %s\n", value.error().message().c_str());
    return 1;
  }
  Result<CompositionValue> composition = value->as_composition();
  if (!composition) {
    std::printf("error the chain gave no composition\n");
    return 1;
  }
  std::printf("execute-ms %.1f\nexecute-peak-kb %.0f\n", execute_ms, status_kb("VmHWM"));
  std::fflush(stdout);

  start = Clock::now();
  auto rendered = block_on(ImageRecipe::render_to_texture(*composition->recipe, context));
  const double render_ms = ms_since(start);
  if (rendered)
    std::printf("render-ms %.1f\n", render_ms);
  else
    std::printf("render-error %s\n", rendered.error().message().c_str());
  std::printf("peak-kb %.0f\n", status_kb("VmHWM"));
  return 0;
}

// One case in a child under `timeout`, its figures printed as one line.
void measure(Size size, int length, int seconds, const std::filesystem::path& dir) {
  double base_kb = 0, execute_ms = -1, execute_peak_kb = 0, render_ms = -1, peak_kb = 0;
  std::string failure;
  for (const std::string& line : output_lines(
           fmt::format("timeout -s KILL {} /proc/{}/exe --child {} {} {} '{}' 2>/dev/null", seconds,
                       getpid(), size.width, size.height, length, dir.string()))) {
    char key[32] = {};
    double value = 0;
    if (line.starts_with("render-error ")) {
      failure = "render failed: " + line.substr(13);
    } else if (line.starts_with("error ")) {
      failure = line.substr(6);
    } else if (std::sscanf(line.c_str(), "%31s %lf", key, &value) == 2) {
      const std::string k = key;
      if (k == "base-kb") base_kb = value;
      if (k == "execute-ms") execute_ms = value;
      if (k == "execute-peak-kb") execute_peak_kb = value;
      if (k == "render-ms") render_ms = value;
      if (k == "peak-kb") peak_kb = value;
    }
  }
  const std::string label = fmt::format("{:>4}x{:<4} {:>6} nodes", size.width, size.height, length);
  if (execute_ms < 0) {
    std::printf("%s  %s\n", label.c_str(),
                failure.empty() ? fmt::format("did not execute within {} s", seconds).c_str()
                                : failure.c_str());
    return;
  }
  std::printf("%s  execute %9.1f ms (peak %5.0f MiB)", label.c_str(), execute_ms,
              execute_peak_kb / 1024);
  if (render_ms >= 0)
    std::printf("  render %10.1f ms  peak %5.0f MiB", render_ms, peak_kb / 1024);
  else if (!failure.empty())
    std::printf("  %s", failure.c_str());
  else
    std::printf("  render did not finish within %d s", seconds);
  std::printf("  (context alone %.0f MiB)\n", base_kb / 1024);
  std::fflush(stdout);
}

int run_parent(int seconds) {
  std::error_code ec;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("chain_bench_{}", getpid());
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::printf("could not make %s\n", dir.c_str());
    return 1;
  }
  std::printf(
      "chains of brightness, horizontal flip and 3x3 box blur in turn; one child process per "
      "case, at most %d s each\n",
      seconds);
  for (Size size : kSizes)
    for (int length : kLengths) measure(size, length, seconds, dir);
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child") {
    const zanbrel::Size size{uint32_t(std::strtoul(argv[2], nullptr, 10)),
                             uint32_t(std::strtoul(argv[3], nullptr, 10))};
    return zanbrel::run_child(size, std::atoi(argv[4]), argv[5]);
  }
  return zanbrel::run_parent(argc > 1 ? std::atoi(argv[1]) : 300);
}
