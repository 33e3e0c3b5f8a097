// The vertices the painter draws shapes from: fill triangles, the quad around an ellipse, and
// stroke geometry built from the pieces of a path with joins, mitres and caps. Stroke offsets
// are in units of the stroke radius, which the shader applies, so one vertex list serves every
// brush width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "illustration/src/path/line_segment.hpp"
#include "illustration/src/path/tessellation.hpp"
#include "illustration/src/rectangle/rectangle.hpp"
#include "illustration/src/stroke/painter_vertex.hpp"

namespace zanbrel {

// Three fill vertices per triangle, in order.
std::vector<PainterVertex> fill_vertices_for_triangles(std::span<const Triangle> triangles);

// Two triangles over the box around the ellipse; each corner's offset is its unit diagonal.
std::array<PainterVertex, 6> ellipse_vertices(const Ellipse& ellipse);

// 6 for the body, 6 more for a start cap, and 6 for an end cap or else 3 for the join.
uint64_t stroke_vertex_count(const LineSegment& segment);

// The stroke vertices of the pieces from polyline `start_polyline`, piece `start_segment` on,
// the first visited piece starting at `start_distance` along its polyline (later polylines start
// at 0). A mitre longer than 4 radii becomes a bevel.
std::vector<PainterVertex> create_line_segment_vertices_from(
    std::span<const std::vector<LineSegment>> segments, size_t start_polyline, size_t start_segment,
    float start_distance);

// The number of vertices create_line_segment_vertices_from makes for these arguments.
uint64_t stroke_vertex_count_from(std::span<const std::vector<LineSegment>> segments,
                                  size_t start_polyline, size_t start_segment);
// The same vertices, appended to `out`, which is not grown beforehand.
void append_line_segment_vertices_from(std::span<const std::vector<LineSegment>> segments,
                                       size_t start_polyline, size_t start_segment,
                                       float start_distance, std::vector<PainterVertex>& out);

// |end - start| of a piece, as the stroke measures distance along a path.
float piece_length(const LineSegment& segment);

}  // namespace zanbrel
