// Triangulation of one polygon with holes by ear clipping, in double precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zanbrel {

// `coordinates` holds x0, y0, x1, y1, ...; the outer contour runs from vertex 0 to the first
// hole start, each hole from its start to the next (or to the end). Returns vertex indices,
// three per triangle, or nothing when the polygon cannot be cut into ears (self-intersecting or
// degenerate input). The work is bounded by a fixed number of passes over the contour for
// every vertex clipped, whatever the input, NaN coordinates included.
std::optional<std::vector<uint32_t>> triangulate_with_holes(std::span<const double> coordinates,
                                                            std::span<const uint32_t> hole_starts);

}  // namespace zanbrel
