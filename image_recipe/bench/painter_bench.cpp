// Prints what painting costs on this machine with the engine's painter on its GPU device:
// 1,000 filled and stroked shapes and one 10,000-point stroke drawn into one texture (the first
// render tessellates and uploads, the second finds everything cached), and the buffer work of
// adding one sample to that stroke through the painter's cache against stroking the longer
// stroke from scratch. Figures only; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "image_recipe/bench/bench_support.hpp"
#include "image_recipe/src/image_recipe/color_representation.hpp"
#include "image_recipe/src/painter/painter.hpp"
#include "image_recipe/src/shaders/painter/painter_pass.hpp"
#include "kit/src/context.hpp"
#include "kit/src/runtime/block_on.hpp"

namespace zanbrel {
namespace {

using bench::Clock;
using bench::ms_since;

const Transform2 kIdentity = Transform2::identity();

ProfiledColor color(float r, float g, float b, float a) {
  return ProfiledColor::new_rgba({r, g, b, a}, painter_input_color_representation()).value();
}

Path star(float cx, float cy, int tips) {
  Path path;
  for (int k = 0; k < 2 * tips; ++k) {
    const float r = k % 2 == 0 ? 14.0f : 6.0f;
    const float a = std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(tips);
    const PathPoint p = PathPoint::at(Point2f(cx + r * std::cos(a), cy + r * std::sin(a)));
    path = k == 0 ? path.move_to(p) : path.line_to(p).value();
  }
  return path;
}

PathPoint stroke_sample(int i) {
  const float t = static_cast<float>(i);
  return PathPoint::stylus(Point2f(20 + t * 0.1f, 500 + 300 * std::sin(t / 300.0f)), t / 120.0f,
                           0.5f + 0.3f * std::sin(t / 17.0f), 0.3f, 1.1f);
}

// One render of `painter` over `bounds`, submitted and waited for.
Result<double> render_ms(const Context& context, const Painter& painter, const Bounds2f& bounds) {
  const Clock::time_point start = Clock::now();
  {
    RenderContext render = ZB_TRY(RenderContext::create(context, false));
    (void)ZB_TRY(paint(render, painter, kIdentity, bounds));
  }
  return ms_since(start);
}

Result<int> run() {
  Context context = ZB_TRY(block_on(Context::create(std::filesystem::current_path().string())));
  const RenderStyle filled(std::nullopt, ZB_TRY(Fill::solid(color(0.8f, 0.3f, 0.1f, 1))));
  const RenderStyle outlined(ZB_TRY(Brush::solid(color(0.1f, 0.2f, 0.9f, 1), 1.5f)),
                             ZB_TRY(Fill::solid(color(0.2f, 0.8f, 0.2f, 0.7f))));
  const RenderStyle stroked(ZB_TRY(Brush::solid(color(0, 0, 0, 1), 3.0f)), std::nullopt);

  Painter shapes;
  for (int s = 0; s < 1000; ++s) {
    const float x = 20.0f + static_cast<float>(s % 40) * 25.0f;
    const float y = 20.0f + static_cast<float>(s / 40) * 40.0f;
    Illustration shape;
    if (s % 3 == 0) {
      shape = Illustration{star(x, y, 5 + s % 7)};
    } else {
      RotatedBox box{PathPoint::at({x, y}), Vector2f(18, 10), 0.1f * static_cast<float>(s % 13)};
      shape = s % 3 == 1 ? Illustration{Rectangle{box}} : Illustration{Ellipse{box}};
    }
    shapes =
        ZB_TRY(shapes.add_illustration(shape, s % 2 ? filled : outlined, std::span(&kIdentity, 1)));
  }
  Path stroke = Path().move_to(stroke_sample(0));
  for (int i = 1; i < 10000; ++i) stroke = ZB_TRY(stroke.catmull_rom_to(stroke_sample(i)));
  const Painter drawing =
      ZB_TRY(shapes.add_illustration(Illustration{stroke}, stroked, std::span(&kIdentity, 1)));
  const Bounds2f bounds{{0, 0}, {1024, 1024}};
  const double first = ZB_TRY(render_ms(context, drawing, bounds));
  const double cached = ZB_TRY(render_ms(context, drawing, bounds));
  std::printf(
      "paint 1,000 shapes and a 10,000-point stroke into 1024 x 1024: %.1f ms first, "
      "%.1f ms cached\n",
      first, cached);

  // The stroke's buffer work alone: one sample more, through the cache that holds the stroke
  // as it was, against a cache that has never seen it.
  constexpr int kRounds = 7;
  std::vector<double> extended, scratch;
  for (int r = 0; r < kRounds; ++r) {
    Path base = stroke;
    PainterBufferManager warm;
    RenderContext render = ZB_TRY(RenderContext::create(context, false));
    (void)ZB_TRY(
        warm.buffers(render, Illustration{base}, stroked, std::span(&kIdentity, 1), kIdentity));
    const Path longer = ZB_TRY(base.catmull_rom_to(stroke_sample(10000 + r)));
    Clock::time_point start = Clock::now();
    (void)ZB_TRY(
        warm.buffers(render, Illustration{longer}, stroked, std::span(&kIdentity, 1), kIdentity));
    extended.push_back(ms_since(start));
    PainterBufferManager cold;
    start = Clock::now();
    (void)ZB_TRY(
        cold.buffers(render, Illustration{longer}, stroked, std::span(&kIdentity, 1), kIdentity));
    scratch.push_back(ms_since(start));
  }
  std::sort(extended.begin(), extended.end());
  std::sort(scratch.begin(), scratch.end());
  const double e = extended[kRounds / 2], s = scratch[kRounds / 2];
  std::printf(
      "stroke buffers for 10,001 points: %.3f ms extending the cached stroke by one point, "
      "%.3f ms from scratch (%.0fx cheaper)\n",
      e, s, s / e);
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() {
  auto done = zanbrel::run();
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  return *done;
}
