// Prints the wall time of 16 renders started at once from node runs (tasks of the context's
// pool) on a context of two workers: each run renders a Gaussian blur of its own recipe over an
// upload and, in the second case, first does some CPU work of its own, as a node that
// prepares its input would. While a render waits for the GPU its worker can go on with another
// run's CPU work or passes only if the wait suspends the task; run the same source against a
// build whose waits block the worker to compare. Figures only; nothing is asserted, and a
// failing step is printed and ends the run with a non-zero status.
//
//   gpu_wait_bench [ROUNDS [SIDE]]   timed rounds per case (default 5; the median is printed)
//                                    and the image's side in pixels (default 256)
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/builders/blur_builders.hpp"
#include "image_recipe/src/image_recipe/color_transformer_operation.hpp"
#include "image_recipe/src/image_recipe/texture_root_op.hpp"
#include "image_recipe/src/texture/upload.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/spawn.hpp"

namespace zanbrel {
namespace {

using bench::Clock;
using bench::ms_since;
constexpr int kRenders = 16;
constexpr size_t kWorkers = 2;
constexpr float kSigma = 4.0f;

// Busy CPU work of about `ms` milliseconds on the calling thread; the sum keeps it from being
// optimised away.
uint64_t cpu_work(double ms) {
  const Clock::time_point start = Clock::now();
  uint64_t sum = 0;
  while (ms_since(start) < ms)
    for (uint64_t i = 0; i < 10000; ++i) sum += (i * 2654435761u) >> 7;
  return sum;
}

// A node run: optional CPU work, then one render, awaited. True when a texture came back.
Task<Result<bool>> node_run(ImageRecipe recipe, Context context, double cpu_ms,
                            std::atomic<uint64_t>& sink) {
  if (cpu_ms > 0) sink += cpu_work(cpu_ms);
  Result<RenderOutput> output = co_await ImageRecipe::render_to_texture(std::move(recipe), context);
  if (!output) co_return std::unexpected(std::move(output).error());
  co_return output->texture.has_value();
}

Task<Result<int>> join_all(std::vector<JoinHandle<Result<bool>>> handles) {
  int textures = 0;
  for (auto& handle : handles) {
    Result<bool> rendered = co_await std::move(handle);
    if (!rendered) co_return std::unexpected(std::move(rendered).error());
    textures += *rendered ? 1 : 0;
  }
  co_return textures;
}

// A recipe no earlier render has seen (the added colour differs), so nothing comes from the
// rendered-texture cache; the pipelines are the same for all.
Result<ImageRecipe> blur_recipe(const Context& context, const ImageRecipe& root, int serial) {
  const float tint = 1e-4f * static_cast<float>(serial);
  ImageRecipe tinted = ImageRecipe::make<ColorTransformerShaderOp>(
      ColorTransformerShaderOp::color_add(root, {tint, tint, tint, 0.0f}));
  return builders::gaussian_blur(tinted, context, kSigma);
}

// One round: all runs spawned at once, wall time until the last render is back.
Result<double> round_ms(const Context& context, const ImageRecipe& root, int& serial,
                        double cpu_ms) {
  std::vector<ImageRecipe> recipes;
  for (int i = 0; i < kRenders; ++i)
    recipes.push_back(ZB_TRY(blur_recipe(context, root, serial++)));
  std::atomic<uint64_t> sink{0};
  const Clock::time_point start = Clock::now();
  std::vector<JoinHandle<Result<bool>>> handles;
  for (ImageRecipe& recipe : recipes)
    handles.push_back(
        ZB_TRY(spawn(context.thread_pool(), node_run(std::move(recipe), context, cpu_ms, sink))));
  const int textures = ZB_TRY(block_on(join_all(std::move(handles))));
  const double ms = ms_since(start);
  if (textures != kRenders) return internal_error("a render gave no texture");
  return ms;
}

Result<double> median_ms(const Context& context, const ImageRecipe& root, int& serial,
                         double cpu_ms, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) times.push_back(ZB_TRY(round_ms(context, root, serial, cpu_ms)));
  return bench::median(std::move(times));
}

Result<ImageRecipe> uploaded_root(const Context& context, uint32_t side) {
  std::vector<uint8_t> bytes(size_t{side} * side * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t((i * 7919u) >> 5);
  TextureHandle texture = ZB_TRY(bytes_to_texture(context, bytes, side, side, ColorType::RGBAlpha,
                                                  8, std::nullopt, std::nullopt));
  return ImageRecipe::make<TextureRootOp>(std::make_shared<const TextureHandle>(std::move(texture)),
                                          ColorRepresentation::srgb());
}

Result<int> run(int rounds, uint32_t side) {
  ContextOptions options;
  options.workers = kWorkers;
  Context context = ZB_TRY(
      block_on(Context::create_with_options(std::filesystem::current_path().string(), options)));
  const ImageRecipe root = ZB_TRY(uploaded_root(context, side));
  int serial = 0;
  // Compiles the pipelines and fills the texture pool, so that the rounds time renders only.
  (void)ZB_TRY(round_ms(context, root, serial, 0));

  std::printf(
      "%d renders (Gaussian blur sigma %.0f of %u x %u) started at once from node runs "
      "on %zu workers, median of %d rounds:\n",
      kRenders, kSigma, side, side, kWorkers, rounds);
  for (const double cpu_ms : {0.0, 10.0}) {
    const double ms = ZB_TRY(median_ms(context, root, serial, cpu_ms, rounds));
    const double cpu_alone = kRenders * cpu_ms / double(kWorkers);
    if (cpu_ms == 0) {
      std::printf("  renders only: %.1f ms wall\n", ms);
    } else {
      std::printf(
          "  each run first does %.0f ms of CPU work: %.1f ms wall (the CPU work alone "
          "takes %.0f ms on %zu workers)\n",
          cpu_ms, ms, cpu_alone, kWorkers);
    }
  }
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int side = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8192) : 256;
  zanbrel::Result<int> status = zanbrel::run(rounds, static_cast<uint32_t>(side));
  if (!status) {
    std::fprintf(stderr, "gpu_wait_bench: %s\n", status.error().message().c_str());
    return 1;
  }
  return *status;
}
