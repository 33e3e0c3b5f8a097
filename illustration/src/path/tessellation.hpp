// Triangles covering the inside of a path, its polylines taken as closed contours that nest
// even-odd: a contour inside another is a hole, one inside a hole is filled again.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

using Triangle = std::array<Point2f, 3>;

// One list of pieces per polyline in, triangles out. Never fails: contours too short, too small
// or degenerate are left out, and so is a polygon the triangulator cannot cut into ears.
std::vector<Triangle> tessellate_segments(std::span<const std::vector<LineSegment>> polylines);

// Half the signed shoelace sum, accumulated in f32 in point order: positive counter-clockwise.
float signed_area(std::span<const Point2f> points);

// Whether `t` lies inside the closed contour `points` (on an edge counts as inside).
bool contour_contains(std::span<const Point2f> points, Point2f t);

}  // namespace zanbrel
