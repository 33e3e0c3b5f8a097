/*
 * Answers an illustration's bounds and held memory by checking which shape its variant holds.
 */
#include "illustration/src/illustration.hpp"

namespace zanbrel {

std::optional<Bounds2f> Illustration::bounds() const {
  if (const auto* path = std::get_if<Path>(&shape)) return path->bounds();
  if (const auto* rectangle = std::get_if<Rectangle>(&shape)) return rectangle->corner_bounds();
  // Neither a Path nor a Rectangle, so the variant holds an Ellipse.
  return std::get<Ellipse>(shape).corner_bounds();
}

uint64_t Illustration::held_bytes() const {
  const auto* path = std::get_if<Path>(&shape);
  return path ? path->held_bytes() : 0;
}

}  // namespace zanbrel
