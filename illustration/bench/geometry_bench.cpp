// Prints what the painter's CPU geometry costs on this machine: tessellating 1,000 filled
// shapes, stroking one 10,000-point stylus stroke, and adding one sample to that stroke
// incrementally against stroking it again from scratch. Figures only; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "illustration/src/path/path.hpp"
#include "illustration/src/path/tessellation.hpp"
#include "illustration/src/stroke/stroke_extension.hpp"
#include "illustration/src/stroke/stroke_geometry.hpp"

namespace zanbrel {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of `rounds` runs of `work`.
template <class F>
double median_seconds(int rounds, F&& work) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const Clock::time_point start = Clock::now();
    work();
    times.push_back(seconds_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A star of `tips` tips with a square hole, both drawn as polylines of straight lines and
// one quadratic edge.
Path holed_star(float cx, float cy, int tips) {
  Path path;
  for (int k = 0; k < 2 * tips; ++k) {
    const float r = k % 2 == 0 ? 20.0f : 9.0f;
    const float a = std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(tips);
    const PathPoint p = PathPoint::at(Point2f(cx + r * std::cos(a), cy + r * std::sin(a)));
    path = k == 0 ? path.move_to(p) : path.line_to(p).value();
  }
  path = path.move_to(PathPoint::at(Point2f(cx - 3, cy - 3)))
             .line_to(PathPoint::at(Point2f(cx + 3, cy - 3)))
             .value()
             .quadratic_bezier_to(Point2f(cx + 6, cy), PathPoint::at(Point2f(cx + 3, cy + 3)))
             .value()
             .line_to(PathPoint::at(Point2f(cx - 3, cy + 3)))
             .value();
  return path;
}

PathPoint stroke_sample(int i) {
  const float t = static_cast<float>(i);
  return PathPoint::stylus(Point2f(t * 0.5f, 40.0f * std::sin(t / 30.0f)), t / 120.0f,
                           0.5f + 0.3f * std::sin(t / 17.0f), 0.3f, 1.1f);
}

int run() {
  constexpr int kShapes = 1000;
  constexpr int kStrokePoints = 10000;
  constexpr float kScale = 2.0f;

  std::vector<std::vector<std::vector<LineSegment>>> shapes;
  for (int s = 0; s < kShapes; ++s) {
    shapes.push_back(
        holed_star(static_cast<float>(s % 40) * 50, static_cast<float>(s / 40) * 50, 5 + s % 12)
            .rasterize(kScale));
  }
  size_t triangles = 0;
  const double tessellate = median_seconds(5, [&] {
    triangles = 0;
    for (const auto& shape : shapes) triangles += tessellate_segments(shape).size();
  });
  std::printf("tessellate %d holed stars: %.2f ms (%zu triangles)\n", kShapes, tessellate * 1e3,
              triangles);

  Path stroke = Path().move_to(stroke_sample(0));
  for (int i = 1; i < kStrokePoints; ++i) {
    stroke = stroke.cardinal_cubic_spline_to(stroke_sample(i), 0.0f).value();
  }
  const Path longer = stroke.cardinal_cubic_spline_to(stroke_sample(kStrokePoints), 0.0f).value();

  // From scratch, as the painter does it for a path it has no calculation for: cut the whole
  // path into pieces and stroke them all.
  size_t stroke_vertices = 0;
  const double scratch = median_seconds(5, [&] {
    stroke_vertices =
        create_line_segment_vertices_from(longer.rasterize(kScale), 0, 0, 0.0f).size();
  });
  std::printf("stroke a %d-point stroke from scratch: %.2f ms (%zu vertices)\n", kStrokePoints + 1,
              scratch * 1e3, stroke_vertices);

  // One large contour: a wavy ring of 10,000 points, filled.
  Path ring;
  for (int i = 0; i < kStrokePoints; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kStrokePoints;
    const float r = 500.0f + 20.0f * std::sin(40.0f * a);
    const PathPoint p = PathPoint::at(Point2f(r * std::cos(a), r * std::sin(a)));
    ring = i == 0 ? ring.move_to(p) : ring.line_to(p).value();
  }
  const auto ring_pieces = ring.rasterize(kScale);
  const double fill_ring =
      median_seconds(3, [&] { triangles = tessellate_segments(ring_pieces).size(); });
  std::printf("tessellate a %d-point wavy ring: %.2f ms (%zu triangles)\n", kStrokePoints,
              fill_ring * 1e3, triangles);

  // Each round extends its own calculation of the shorter stroke, which is made
  // outside the timed part.
  constexpr int kRounds = 50;
  std::vector<StrokeCalculation> calculations;
  for (int r = 0; r < kRounds; ++r) {
    calculations.push_back(StrokeCalculation::from_scratch(stroke, kScale));
  }
  int round = 0;
  size_t written = 0;
  const double incremental = median_seconds(kRounds, [&] {
    const PiecesExtension change = calculations[round++].extend(stroke, longer).value();
    written = change.added_vertices;
  });
  std::printf("extend it by one point: %.4f ms (%zu vertices written)\n", incremental * 1e3,
              written);
  std::printf("extension is %.0fx cheaper than stroking from scratch\n", scratch / incremental);
  return 0;
}

}  // namespace
}  // namespace zanbrel

int main() { return zanbrel::run(); }
