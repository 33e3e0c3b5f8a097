// Straight pieces of a flattened path, the unit the stroke and fill geometry are built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "curve/src/rasterizeable_curve.hpp"
#include "illustration/src/path/point.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

struct LineSegment {
  // The polyline segment the piece was cut from; none for rectangle outlines.
  std::optional<uint64_t> segment_index;
  // Unit vector from start to end, (1, 0) for a piece of 1e-6 or shorter.
  Vector2f direction;
  // direction turned a quarter turn counter-clockwise.
  Vector2f normal;
  PathPoint start;
  PathPoint end;
  // The first piece of the polyline's first segment and the last piece of its last segment:
  // where the stroke puts its caps.
  bool is_first = false;
  bool is_last = false;

  // A piece from `start` to `end` with its direction and normal; no index, no flags.
  static LineSegment between(const PathPoint& start, const PathPoint& end);

  friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

// The pieces of one flattened segment of a polyline with `segment_count` segments: one per
// pair of consecutive curve points, whose pen attributes are interpolated between `a` and `b`
// by the curve parameter.
void rasterize_curve(const RasterizeableCurve& curve, const PathPoint& a, const PathPoint& b,
                     size_t segment_index, size_t segment_count, float scale,
                     std::vector<LineSegment>& out);

}  // namespace zanbrel
