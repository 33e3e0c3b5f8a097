#include "illustration/src/stroke/painter_vertex.hpp"

#include <bit>
#include <cstring>

namespace zanbrel {

PainterVertex PainterVertex::new_fill_vertex(Point2f point) {
  PainterVertex v;
  v.mode = static_cast<uint32_t>(VertexMode::Fill);
  v.position[0] = point.x;
  v.position[1] = point.y;
  return v;
}

std::array<std::byte, 24> elliptical_information_bytes(const Ellipse& ellipse) {
  static_assert(std::endian::native == std::endian::little);
  const float fields[6] = {ellipse.center.position.x, ellipse.center.position.y,
                           ellipse.dimensions.x,      ellipse.dimensions.y,
                           ellipse.rotation,          0.0f};
  std::array<std::byte, 24> out;
  std::memcpy(out.data(), fields, sizeof(fields));
  // The padding is zero bytes, not the bits of a float that happens to be zero.
  std::memset(out.data() + 20, 0, 4);
  return out;
}

}  // namespace zanbrel
