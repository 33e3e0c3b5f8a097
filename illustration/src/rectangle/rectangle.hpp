// The painter's two fixed shapes, rotated rectangles and rotated ellipses, and the geometry the
// painter draws a rectangle from.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "illustration/src/path/point.hpp"
#include "illustration/src/path/tessellation.hpp"
#include "kit/src/hasher.hpp"
#include "linalg/src/bounds.hpp"
#include "linalg/src/vector.hpp"

namespace zanbrel {

// A centre, full width and height, and a rotation in radians about the centre. Only the
// centre's position is used.
struct RotatedBox {
  PathPoint center;
  Vector2f dimensions;
  float rotation = 0.0f;

  // (-w/2, -h/2), (w/2, -h/2), (w/2, h/2), (-w/2, h/2), rotated, then moved to the centre.
  std::array<Point2f, 4> corners() const;
  // The box around the four corners.
  Bounds2f corner_bounds() const;
  // Centre x and y, width, height, rotation, each as its f32 bits. The centre's pen attributes
  // take no part, and rectangles hash like ellipses of the same fields.
  void hash(Hasher& h) const;
};

struct Rectangle : RotatedBox {
  // [c0, c1, c2] and [c0, c2, c3].
  std::vector<Triangle> tessellate() const;
  // One outline of four pieces, c0 -> c1 -> c2 -> c3 -> c0, without indices or caps.
  std::vector<std::vector<LineSegment>> rasterize() const;
  // Both at once, outline first.
  std::pair<std::vector<std::vector<LineSegment>>, std::vector<Triangle>> tessellate_and_rasterize()
      const {
    return {rasterize(), tessellate()};
  }
  Bounds2f bounds() const { return corner_bounds(); }
};

// `dimensions` are the full lengths of the two axes before rotation.
struct Ellipse : RotatedBox {};

}  // namespace zanbrel
