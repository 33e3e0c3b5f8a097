// The vertex record of painted shapes as the painter shader reads it, and the ellipse uniform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "illustration/src/rectangle/rectangle.hpp"
#include "linalg/src/point.hpp"

namespace zanbrel {

enum class VertexMode : uint32_t {
  Stroke = 1,    // stroke body quads and join triangles
  Fill = 2,      // fill triangles and the ellipse quad
  CapStart = 3,  // the square behind a polyline's start
  CapEnd = 4,    // the square beyond a polyline's end
};

// 68 bytes, packed, in the shader's field order; positions are in the shape's own units and
// offsets in units of the stroke radius.
struct PainterVertex {
  uint32_t mode = 0;
  float position[2] = {0.0f, 0.0f};
  float unit_offset_from_line[2] = {0.0f, 0.0f};
  float pressure = 0.0f;
  float azimuth_angle = 0.0f;
  float altitude_angle = 0.0f;
  float time = 0.0f;
  // Segment length over its time span.
  float velocity = 0.0f;
  float direction[2] = {0.0f, 0.0f};
  float segment_start_position[2] = {0.0f, 0.0f};
  float segment_end_position[2] = {0.0f, 0.0f};
  // Distance along the polyline from its start to the anchor.
  float distance_along_path = 0.0f;

  static PainterVertex new_fill_vertex(Point2f point);

  friend bool operator==(const PainterVertex&, const PainterVertex&) = default;
};
static_assert(sizeof(PainterVertex) == 68);
static_assert(offsetof(PainterVertex, distance_along_path) == 64);

// The ellipse's centre, its full extents as `a` and `b`, its rotation, then four zero bytes.
std::array<std::byte, 24> elliptical_information_bytes(const Ellipse& ellipse);

}  // namespace zanbrel
