#include "illustration/src/illustration.hpp"

namespace zanbrel {

std::optional<Bounds2f> Illustration::bounds() const {
  if (const auto* path = std::get_if<Path>(&shape)) return path->bounds();
  if (const auto* rectangle = std::get_if<Rectangle>(&shape)) return rectangle->corner_bounds();
  return std::get<Ellipse>(shape).corner_bounds();
}

}  // namespace zanbrel
