/*
 * Turns a centre, size and rotation into four corners, rotated about the centre in the order
 * (-,-), (+,-), (+,+), (-,+). From those corners it builds the axis-aligned bounds, two fill
 * triangles and one closed outline. The hash writes the five defining floats in a fixed order.
 */
#include "illustration/src/rectangle/rectangle.hpp"

#include <algorithm>

#include "linalg/src/transform.hpp"

namespace zanbrel {

std::array<Point2f, 4> RotatedBox::corners() const {
  const float hw = 0.5f * dimensions.x;
  const float hh = 0.5f * dimensions.y;
  const Transform2 rotate = Transform2::rotation(rotation);
  const std::array<Point2f, 4> unrotated{Point2f(-hw, -hh), Point2f(hw, -hh), Point2f(hw, hh),
                                         Point2f(-hw, hh)};
  std::array<Point2f, 4> out;
  for (size_t k = 0; k < 4; ++k) {
    const Point2f r = rotate.apply(unrotated[k]);
    // Translation comes after rotation so the box turns about its centre; for example, width 2,
    // height 4, rotation 0 and centre (5,5) give c0 = (4,3).
    out[k] = Point2f(r.x + center.position.x, r.y + center.position.y);
  }
  return out;
}

Bounds2f RotatedBox::corner_bounds() const {
  const std::array<Point2f, 4> c = corners();
  // Seeding both ends with c0 means no sentinel values are needed, and the three remaining corners
  // only widen the box.
  Bounds2f out{c[0], c[0]};
  for (size_t k = 1; k < 4; ++k) {
    out.min.x = std::min(out.min.x, c[k].x);
    out.min.y = std::min(out.min.y, c[k].y);
    out.max.x = std::max(out.max.x, c[k].x);
    out.max.y = std::max(out.max.y, c[k].y);
  }
  return out;
}

void RotatedBox::hash(Hasher& h) const {
  h.write_f32(center.position.x);
  h.write_f32(center.position.y);
  h.write_f32(dimensions.x);
  h.write_f32(dimensions.y);
  h.write_f32(rotation);
}

std::vector<Triangle> Rectangle::tessellate() const {
  const std::array<Point2f, 4> c = corners();
  // Both triangles share the diagonal c0-c2 and keep the winding of the corner order.
  return {Triangle{c[0], c[1], c[2]}, Triangle{c[0], c[2], c[3]}};
}

std::vector<std::vector<LineSegment>> Rectangle::rasterize() const {
  const std::array<Point2f, 4> c = corners();
  std::vector<LineSegment> outline;
  outline.reserve(4);
  for (size_t k = 0; k < 4; ++k) {
    // (k + 1) % 4 sends the last piece from c3 back to c0, which closes the outline.
    outline.push_back(LineSegment::between(PathPoint::at(c[k]), PathPoint::at(c[(k + 1) % 4])));
  }
  return {std::move(outline)};
}

}  // namespace zanbrel
