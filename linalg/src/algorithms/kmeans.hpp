// Deterministic k-means (k-means++ seeding, Lloyd iterations) over 3-component points, used to
// extract colour palettes.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "kit/src/error.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

// Squared distance ((px - qx)^2 + (py - qy)^2) + (pz - qz)^2, in f32.
float squared_distance(const Point3f& p, const Point3f& q);

// Groups `points` into at most k clusters and returns their centres in the order they were
// seeded. The random choices come from a fresh seed-0 generator, so equal inputs give
// bit-identical results.
// - k == 0 or k > points.size(): an empty list.
// - Fewer distinct points than k, or weights whose total is infinite: seeding stops with the
//   centres chosen so far, and the iterations refine those (so fewer than k may come back).
// - Any NaN coordinate: InvalidInput, since nearest centres cannot be ordered.
Result<std::vector<Point3f>> kmeans(std::span<const Point3f> points, size_t k,
                                    size_t max_iterations, float tolerance);

}  // namespace zanbrel
