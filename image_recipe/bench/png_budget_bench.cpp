// Prints what opening one large PNG costs on a context with a given GPU memory budget: the
// outcome (the error's text or the texture's size), the wall time of the call, and the process's
// resident memory before it and at its peak (the context's own included; /usr/bin/time -v gives
// the same peak). The files are written here, all zeros, so their image data costs no
// compression time: 16384 x 16384 RGBA (1 GiB of samples, the decode bound, in a 6.5 MB file),
// 8192 x 8192 RGBA, and first-pass: 16384 x 16384 RGBA interlaced whose data holds only its first
// pass (in 106 kB), far too little to fill the frame.
//
//   png_budget_bench large|medium|first-pass BUDGET [header-blind]
//
// BUDGET in bytes, 0 for the default. header-blind decodes and uploads without the header check,
// as PNG images were opened before it: the budget then answers only once the pixels are decoded.
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/image/png_image.hpp"
#include "image_recipe/src/png/png_decode.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "image_recipe/tests/png_test_files.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The file `which` names: see the top of this file.
Bytes bench_file(const std::string& which) {
  if (which == "medium") return testing::zero_rgba_png(8192, 8192);
  if (which == "first-pass") {
    // Every eighth row and column of the image: the first of the seven interlaced passes.
    return testing::zeros_png({.width = 16384, .height = 16384, .interlaced = true},
                              2048 * (1 + 2048 * 4));
  }
  return testing::zero_rgba_png(16384, 16384);
}

std::string uploaded(const TextureHandle& texture) {
  return fmt::format("uploaded as {} x {}", texture.texture().width(), texture.texture().height());
}

// Decode, then upload: the order PNG images were opened in before the header check.
std::string open_header_blind(const Context& context, const Bytes& file) {
  auto decoded = decode_png(file);
  if (!decoded) return decoded.error().message();
  const DecodedSamples& s = decoded->samples;
  auto texture = bytes_to_texture(context, s.bytes, s.width, s.height, s.color_type, s.bit_depth,
                                  std::nullopt, std::nullopt);
  return texture ? uploaded(*texture) : texture.error().message();
}

std::string open(const Context& context, const Bytes& file) {
  auto image = PngImage::new_from_bytes(context, file);
  return image ? uploaded(*image->texture()) : image.error().message();
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  using namespace zanbrel;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s large|medium|first-pass BUDGET [header-blind]\n", argv[0]);
    return 2;
  }
  const std::string which = argv[1];
  const Bytes file = bench_file(which);
  ContextOptions options;
  if (const uint64_t budget = std::strtoull(argv[2], nullptr, 10); budget != 0)
    options.gpu_memory_budget = budget;
  char root[] = "/tmp/png_budget_bench_XXXXXX";
  if (mkdtemp(root) == nullptr) return 1;
  auto context = block_on(Context::create_with_options(root, options));
  if (!context) {
    std::printf("no GPU context: %s\n", context.error().message().c_str());
    return 1;
  }
  const bool blind = argc > 3 && std::strcmp(argv[3], "header-blind") == 0;
  const double before_kb = bench::status_kb("VmRSS");
  const auto start = bench::Clock::now();
  const std::string outcome = blind ? open_header_blind(*context, file) : open(*context, file);
  const double ms = bench::ms_since(start);
  std::printf(
      "%s, %zu-byte file, budget %s%s: %s\n  %.1f ms, %.0f MB resident before the call, %.0f MB "
      "at the peak\n",
      which.c_str(), file.size(), argv[2], blind ? ", header-blind" : "", outcome.c_str(), ms,
      before_kb / 1024, bench::status_kb("VmHWM") / 1024);
  std::filesystem::remove_all(root);
  return 0;
}
