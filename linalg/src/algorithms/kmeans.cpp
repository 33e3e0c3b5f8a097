// k-means++ seeding from the ChaCha12 stream, then Lloyd iterations, in a fixed operation order.
#include "linalg/src/algorithms/kmeans.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "linalg/src/algorithms/chacha_rng.hpp"

namespace zanbrel {

float squared_distance(const Point3f& p, const Point3f& q) {
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  const float dz = p.z - q.z;
  return (dx * dx + dy * dy) + dz * dz;
}

namespace {

bool has_nan(const Point3f& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// k-means++: each next centre is drawn with probability proportional to its squared distance
// from the nearest centre so far. Stops early when the weights leave nothing to draw from.
std::vector<Point3f> seed_centres(std::span<const Point3f> points, size_t k, ChaCha12Rng& rng) {
  std::vector<Point3f> centres;
  centres.reserve(k);
  centres.push_back(points[rng.index_below(points.size())]);

  // The nearest distance so far per point; a NaN distance never replaces it.
  std::vector<float> weights(points.size(), std::numeric_limits<float>::infinity());
  while (centres.size() < k) {
    const Point3f& newest = centres.back();
    float total = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
      const float d = squared_distance(points[i], newest);
      if (d < weights[i]) weights[i] = d;
      total += weights[i];
    }
    // A zero total (every point already a centre) or an infinite one has no range to draw from.
    if (!(total > 0.0f) || !std::isfinite(total)) break;

    bool chosen = false;
    while (!chosen) {
      const float target = rng.float_below(total);
      float running = 0.0f;
      for (size_t i = 0; i < points.size(); ++i) {
        running += weights[i];
        if (target <= running) {
          centres.push_back(points[i]);
          chosen = true;
          break;
        }
      }
    }
  }
  return centres;
}

struct Accumulator {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  uint64_t count = 0;
};

size_t nearest_centre(const Point3f& p, const std::vector<Point3f>& centres) {
  size_t best = 0;
  float best_d = squared_distance(p, centres[0]);
  for (size_t j = 1; j < centres.size(); ++j) {
    const float d = squared_distance(p, centres[j]);
    if (d < best_d) {
      best_d = d;
      best = j;
    }
  }
  return best;
}

}  // namespace

Result<std::vector<Point3f>> kmeans(std::span<const Point3f> points, size_t k,
                                    size_t max_iterations, float tolerance) {
  if (k == 0 || k > points.size()) return std::vector<Point3f>{};
  for (const Point3f& p : points) {
    if (has_nan(p)) return invalid_input("k-means points must not contain NaN coordinates");
  }

  ChaCha12Rng rng(0);
  std::vector<Point3f> centres = seed_centres(points, k, rng);
  if (max_iterations == 0) return centres;

  const float threshold = tolerance * tolerance;
  std::vector<size_t> assignment(points.size(), 0);
  std::vector<Accumulator> sums(centres.size());
  for (size_t iteration = 1;; ++iteration) {
    for (size_t i = 0; i < points.size(); ++i) assignment[i] = nearest_centre(points[i], centres);

    std::fill(sums.begin(), sums.end(), Accumulator{});
    for (size_t i = 0; i < points.size(); ++i) {
      Accumulator& a = sums[assignment[i]];
      a.x += points[i].x;
      a.y += points[i].y;
      a.z += points[i].z;
      ++a.count;
    }

    float shift = 0.0f;
    for (size_t j = 0; j < centres.size(); ++j) {
      const Accumulator& a = sums[j];
      if (a.count == 0) continue;  // an empty cluster keeps its centre
      const float c = static_cast<float>(a.count);
      const Point3f moved{a.x / c, a.y / c, a.z / c};
      const float d = squared_distance(centres[j], moved);
      if (d > shift) shift = d;
      centres[j] = moved;
    }
    if (shift <= threshold || iteration == max_iterations) return centres;
  }
}

}  // namespace zanbrel
