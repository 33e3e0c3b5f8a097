// The drawable shape a painter holds: a rectangle, a path or an ellipse.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "illustration/src/path/path.hpp"
#include "illustration/src/rectangle/rectangle.hpp"
#include "linalg/src/bounds.hpp"

namespace zanbrel {

struct Illustration {
  // The variant index is part of what the painter records, so the order is fixed.
  std::variant<Rectangle, Path, Ellipse> shape;

  // Rectangles and ellipses: the box around the rotated corners (for a rotated ellipse wider
  // than the ellipse itself). Paths: their bounds, absent while they have no point.
  std::optional<Bounds2f> bounds() const;
  // A path's points and segment kinds; rectangles and ellipses keep nothing beside the shape.
  uint64_t held_bytes() const;
};

}  // namespace zanbrel
